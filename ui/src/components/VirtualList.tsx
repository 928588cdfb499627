// The page's one long-list mechanism: a list of thousands of entries keeps in the document only
// the entries on screen and a margin, each telling assistive technology its place in the whole
// list; a short list is rendered whole. The list screen's rows and the account screen's
// movable items, members and invitations all use it. A list may hold only a window of its
// entries (the account screen's): the others are drawn as placeholders, and the list asks for
// the window that the entries it draws need.
import { useVirtualizer } from '@tanstack/react-virtual'
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type FocusEvent, type Key, type ReactNode, type RefObject } from 'react'
import { heldWindow, holdsAll, windowToAsk, type Asked, type Held } from '../windows'
import type { ListWindow } from '../view'

/// The place of an entry in a long list (only the entries on screen exist): its position,
/// told to assistive technology, and where it is drawn.
export interface Slot {
  index: number
  count: number
  top: number
  /// Measures the entry's element; none where every entry has the list's fixed height.
  measure?: (element: Element | null) => void
}

/// What an entry's element carries in a long list. The entry is placed by its `top`, not moved
/// there by a transform: the window's web view tells assistive technology the extents of a
/// transformed element wrongly (a row 112 px high at y=436 was said to be 437 px high), and a
/// magnifier then framed the wrong area.
export function slotProps(slot: Slot | undefined) {
  if (!slot) return {}
  return {
    ref: slot.measure,
    'data-index': slot.index,
    'aria-setsize': slot.count,
    'aria-posinset': slot.index + 1,
    style: { top: `${slot.top}px` },
  }
}

/// The class an entry's element adds in a long list.
export const slotClass = 'absolute left-0 w-full'

export function sameSlot(a: Slot | undefined, b: Slot | undefined): boolean {
  if (!a || !b) return a === b
  return a.index === b.index && a.count === b.count && a.top === b.top && a.measure === b.measure
}

/// From this many entries on, a list keeps only the entries on screen in the document.
export const VIRTUAL_FROM = 200

// Entries rendered beyond each edge of the visible part, so that the keyboard always finds
// the next entry in the document and a fast scroll shows entries, not a blank.
const OVERSCAN = 8

/// One run of entries of a list, all of one kind: how each is told apart from the others
/// (unique within the whole list) and how it is drawn, with its slot in a long list.
export interface Section<T> {
  items: readonly T[]
  key: (item: T) => string
  render: (item: T, slot?: Slot) => ReactNode
  /// Present when `items` are only a window of the section's entries.
  window?: SectionWindow
}

/// Where a section's items sit in its whole list, how the others are drawn meanwhile, and how
/// the section asks for the window that starts at an entry.
export interface SectionWindow {
  held: ListWindow | undefined
  placeholder: (slot: Slot) => ReactNode
  ask: (from: number) => void
}

// The sections of one list may hold entries of different kinds.
type AnySection = Section<any>

/// Builds a section (keeps the types of its entries, key and rendering together).
export function section<T>(
  items: readonly T[],
  key: (item: T) => string,
  render: (item: T, slot?: Slot) => ReactNode,
  window?: SectionWindow,
): Section<T> {
  return { items, key, render, window }
}

/// What a section holds of its whole list.
function held(s: AnySection): Held {
  return heldWindow(s.items.length, s.window?.held)
}

interface LongListProps {
  sections: AnySection[]
  /// Height of an entry until it is measured, and the space between two entries.
  estimate: number
  gap?: number
  /// Every entry is exactly `estimate` high: none is measured, and where each goes is
  /// arithmetic. Measuring an entry places every entry after it again (an entry near the top of
  /// a list of 200,000: tens of milliseconds), which a list of one-line entries can do without.
  fixed?: boolean
  /// The class of the list drawn whole (a short list).
  className: string
}

// Every list of the page says its role: the window's web view exposes a list drawn without
// bullets as a plain panel, and a screen reader then neither counts nor walks its items.
//
// The virtualiser is in the page's script, not a later part: a signed-in start with a long
// list renders it in its first view, and fetching a part then cost that view more than
// parsing the virtualiser within the script costs every start.
export function LongList(props: LongListProps) {
  const count = props.sections.reduce((n, s) => n + held(s).total, 0)
  // A short list drawn whole needs every one of its entries.
  if (count < VIRTUAL_FROM && props.sections.every((s) => holdsAll(held(s)))) {
    return (
      <ul role="list" className={props.className}>
        {props.sections.map((s) => s.items.map((item) => s.render(item)))}
      </ul>
    )
  }
  if (props.fixed) return <FixedEntries {...props} count={count} />
  return <VirtualEntries {...props} count={count} />
}

/// The entries `first` to `last` of a list of one-line entries, each `height` high, drawn for
/// a screen from `offset` (from the list's top, negative above it) `viewport` high, with
/// `overscan` entries beyond each edge. A list out of the screen draws its entries nearest to
/// it, so that the Tab key finds them on its way to or from the list.
export function fixedRange(offset: number, viewport: number, height: number, count: number, overscan: number): [number, number] {
  if (count === 0) return [0, -1]
  const top = Math.min(Math.max(Math.floor(offset / height), 0), count - 1)
  const bottom = Math.min(Math.max(Math.ceil((offset + viewport) / height) - 1, top), count - 1)
  return [Math.max(0, top - overscan), Math.min(count - 1, bottom + overscan)]
}

/// A long list of one-line entries, all `estimate` high: where each entry goes is arithmetic,
/// so nothing is made or placed per entry of the whole list. The virtualiser placed each of
/// 100,000 entries again whenever the list moved in the column (four such lists: about 250 ms
/// of one frame when the account screen opened).
function FixedEntries({ sections, estimate: height, count }: LongListProps & { count: number }) {
  const list = useRef<HTMLUListElement>(null)
  const [[first, last], setRange] = useState<[number, number]>([0, -1])

  // The list scrolls with the main column. Where it sits there is read at each scroll and
  // each render: lists and panels above it change height without it being drawn again.
  const place = useRef<() => void>(() => undefined)
  place.current = () => {
    const element = list.current
    const scroller = element?.closest<HTMLElement>('[data-main-scroll]')
    if (!element || !scroller) return
    const offset = scroller.getBoundingClientRect().top - element.getBoundingClientRect().top
    const next = fixedRange(offset, scroller.clientHeight, height, count, OVERSCAN)
    setRange((shown) => (shown[0] === next[0] && shown[1] === next[1] ? shown : next))
  }
  useLayoutEffect(() => place.current())
  useEffect(() => {
    const scroller = list.current?.closest<HTMLElement>('[data-main-scroll]')
    if (!scroller) return
    const onScroll = () => place.current()
    scroller.addEventListener('scroll', onScroll, { passive: true })
    const resized = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onScroll)
    resized?.observe(scroller)
    return () => {
      scroller.removeEventListener('scroll', onScroll)
      resized?.disconnect()
    }
  }, [])

  const end = Math.min(last, count - 1)
  useWindows(sections, first, end)
  const onFocus = useFocusHandOver(list)
  const entries: ReactNode[] = []
  for (let index = first; index <= end; index++) {
    entries.push(entry(sections, { index, count, top: index * height }, index))
  }
  return (
    <ul ref={list} role="list" data-virtual-list="true" className="relative" style={{ height: count * height }} onFocus={onFocus}>
      {entries}
    </ul>
  )
}

/// The long list: the entries of its sections in order, positioned in one list as tall as all
/// of them, of which only the visible ones and a margin exist. The document order is the list
/// order, so the Tab key walks the entries as in a short list.
function VirtualEntries({ sections, estimate, gap = 0, count }: LongListProps & { count: number }) {
  const list = useRef<HTMLUListElement>(null)
  const [scrollElement, setScrollElement] = useState<HTMLElement | null>(null)
  const [scrollMargin, setScrollMargin] = useState(0)

  // The list scrolls with the main column; what sits above it is the margin.
  useLayoutEffect(() => {
    const element = list.current
    const scroller = element?.closest<HTMLElement>('[data-main-scroll]') ?? null
    if (scroller !== scrollElement) setScrollElement(scroller)
    if (!element || !scroller) return
    const margin =
      element.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop
    if (Math.abs(margin - scrollMargin) >= 1) setScrollMargin(margin)
  })

  // The virtualiser places every entry again (an object per entry: about 100 ms for 100,000
  // entries) whenever its key function changes. The function reads the newest sections and
  // changes only when the entries' keys, in order, are not those of the sections before: an
  // entry whose texts changed keeps every entry where it was.
  const shown = useRef(sections)
  const keysChanged = useRef(0)
  if (shown.current !== sections) {
    if (!sameKeys(shown.current, sections)) keysChanged.current += 1
    shown.current = sections
  }
  const keys = keysChanged.current
  // A key is the entry's own text, not a new one: the virtualiser's table of sizes looks it up
  // faster. Keys of different sections may then meet there; the sizes are only estimates.
  const getItemKey = useCallback(
    (index: number) => {
      // Called for every entry at each placing: no array made per call. An entry of a windowed
      // section is placed by its index: a new window then places nothing again.
      let i = index
      for (const s of shown.current) {
        const length = sectionLength(s)
        if (i < length) return s.window ? index : s.key(s.items[i])
        i -= length
      }
      return index
    },
    // `keys` stands for the sections' keys, which the function reads through the ref.
    [keys],
  )
  const virtualizer = useVirtualizer({
    // Placing every entry costs about a microsecond per entry, and is done again whenever the
    // margin changes: not before the list knows where it sits, which its first layout tells.
    enabled: scrollElement !== null,
    count,
    getScrollElement: () => scrollElement,
    estimateSize: () => estimate,
    overscan: OVERSCAN,
    gap,
    scrollMargin,
    getItemKey,
  })

  const items = virtualizer.getVirtualItems()
  useWindows(sections, items.length > 0 ? items[0].index : 0, items.length > 0 ? items[items.length - 1].index : -1)
  const onFocus = useFocusHandOver(list)
  return (
    <ul
      ref={list}
      role="list"
      data-virtual-list="true"
      className="relative"
      style={{ height: virtualizer.getTotalSize() }}
      onFocus={onFocus}
    >
      {items.map((item) =>
        entry(
          sections,
          { index: item.index, count, top: item.start - scrollMargin, measure: virtualizer.measureElement },
          item.key,
        ),
      )}
    </ul>
  )
}

/// How many entries a section has in the whole list.
function sectionLength(s: AnySection): number {
  return s.window ? held(s).total : s.items.length
}

/// The drawn element of the entry in `slot`: the entry itself, or, outside its section's
/// window, the section's placeholder.
function entry(sections: readonly AnySection[], slot: Slot, placedKey: Key): ReactNode {
  const [k, i] = locate(sections, slot.index)
  const s = sections[k]
  if (!s.window) {
    // Keyed by the section and the entry's key: unique across the sections.
    return <Fragment key={`${k}:${placedKey}`}>{s.render(s.items[i], slot)}</Fragment>
  }
  // An entry by its own key, so that it keeps its element (and the focus) when another window
  // holding it arrives; a placeholder by its place.
  const h = held(s)
  const at = i - h.from
  if (at >= 0 && at < h.length) {
    return <Fragment key={`${k}:e:${s.key(s.items[at])}`}>{s.render(s.items[at], slot)}</Fragment>
  }
  return <Fragment key={`${k}:p:${i}`}>{s.window.placeholder(slot)}</Fragment>
}

/// Each windowed section asks for the window that its entries among `first` to `last` (of
/// the whole list) need, once per start until a window arrives (windowToAsk): a view that
/// answers nothing new asks nothing again.
function useWindows(sections: readonly AnySection[], first: number, last: number) {
  const asked = useRef<(Asked | null)[]>([])
  useEffect(() => {
    let start = 0
    sections.forEach((s, k) => {
      const length = sectionLength(s)
      if (s.window) {
        const h = held(s)
        const from = windowToAsk(h, Math.max(first, start) - start, Math.min(last, start + length - 1) - start, asked.current[k] ?? null)
        if (from !== null) {
          asked.current[k] = { from, against: h.from }
          s.window.ask(from)
        }
      }
      start += length
    })
  })
}

/// A placeholder takes the focus (the Tab key walks on while a window is on its way); when its
/// entry arrives, the focus goes to the entry's first control. Gives the list's focus handler.
function useFocusHandOver(list: RefObject<HTMLUListElement>) {
  const waiting = useRef<number | null>(null)
  useLayoutEffect(() => {
    const index = waiting.current
    const element = list.current
    if (index === null || !element) return
    const active = document.activeElement
    // Still on the placeholder, or the person went elsewhere.
    if (active && active !== document.body && active !== document.documentElement) {
      if (!element.contains(active)) waiting.current = null
      return
    }
    const arrived = element.querySelector<HTMLElement>(`[data-index="${index}"]`)
    if (arrived?.hasAttribute('data-placeholder')) return
    waiting.current = null
    // Scrolled away: the focus left with the entry.
    if (!arrived) return
    const control = arrived.querySelector<HTMLElement>('select, button, input, a[href], [tabindex]') ?? arrived
    control.focus({ preventScroll: true })
  })
  return (event: FocusEvent<HTMLUListElement>) => {
    const at = (event.target as Element).closest<HTMLElement>('[data-index]')
    waiting.current = at?.hasAttribute('data-placeholder') ? Number(at.dataset.index) : null
  }
}

/// The section holding the `index`-th entry of the whole list, and the entry's index in that
/// section's whole list.
function locate(sections: readonly AnySection[], index: number): [number, number] {
  let i = index
  for (let k = 0; k < sections.length; k++) {
    const length = sectionLength(sections[k])
    if (i < length) return [k, i]
    i -= length
  }
  throw new Error(`no entry ${index} in the list`)
}

/// Whether two lists of sections hold entries of the same keys in the same order (a windowed
/// section: as many entries, which are placed by their index).
function sameKeys(before: readonly AnySection[], after: readonly AnySection[]): boolean {
  if (before.length !== after.length) return false
  for (let k = 0; k < after.length; k++) {
    const [b, a] = [before[k], after[k]]
    if (a.window || b.window) {
      if (!a.window || !b.window || held(a).total !== held(b).total) return false
      continue
    }
    if (b.items === a.items) continue
    if (b.items.length !== a.items.length) return false
    for (let i = 0; i < a.items.length; i++) {
      if (b.key(b.items[i]) !== a.key(a.items[i])) return false
    }
  }
  return true
}
