// The page's one long-list mechanism: a list of thousands of entries keeps in the document only
// the entries on screen and a margin, each telling assistive technology its place in the whole
// list; a short list is rendered whole. The list screen's rows and the account screen's
// movable items, members and invitations all use it.
import { useVirtualizer } from '@tanstack/react-virtual'
import { Fragment, useCallback, useLayoutEffect, useRef, useState, type ReactNode } from 'react'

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
}

// The sections of one list may hold entries of different kinds.
type AnySection = Section<any>

/// Builds a section (keeps the types of its entries, key and rendering together).
export function section<T>(items: readonly T[], key: (item: T) => string, render: (item: T, slot?: Slot) => ReactNode): Section<T> {
  return { items, key, render }
}

interface LongListProps {
  sections: AnySection[]
  /// Height of an entry until it is measured, and the space between two entries.
  estimate: number
  gap?: number
  /// Every entry is exactly `estimate` high: none is measured. Measuring an entry places every
  /// entry after it again (an entry near the top of a list of 200,000: tens of milliseconds),
  /// which a list of one-line entries can do without.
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
  const count = props.sections.reduce((n, s) => n + s.items.length, 0)
  if (count < VIRTUAL_FROM) {
    return (
      <ul role="list" className={props.className}>
        {props.sections.map((s) => s.items.map((item) => s.render(item)))}
      </ul>
    )
  }
  return <VirtualEntries {...props} count={count} />
}

/// The long list: the entries of its sections in order, positioned in one list as tall as all
/// of them, of which only the visible ones and a margin exist. The document order is the list
/// order, so the Tab key walks the entries as in a short list.
function VirtualEntries({ sections, estimate, gap = 0, fixed = false, count }: LongListProps & { count: number }) {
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
      // Called for every entry at each placing: no array made per call.
      let i = index
      for (const s of shown.current) {
        if (i < s.items.length) return s.key(s.items[i])
        i -= s.items.length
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
  return (
    <ul ref={list} role="list" data-virtual-list="true" className="relative" style={{ height: virtualizer.getTotalSize() }}>
      {items.map((item) => {
        const slot = {
          index: item.index,
          count,
          top: item.start - scrollMargin,
          measure: fixed ? undefined : virtualizer.measureElement,
        }
        const [s, i] = locate(sections, item.index)
        // Keyed by the section and the entry's key: unique across the sections.
        return <Fragment key={`${sections.indexOf(s)}:${item.key}`}>{s.render(s.items[i], slot)}</Fragment>
      })}
    </ul>
  )
}

/// The section holding the `index`-th entry of the whole list, and the entry's index in it.
function locate(sections: readonly AnySection[], index: number): [AnySection, number] {
  let i = index
  for (const s of sections) {
    if (i < s.items.length) return [s, i]
    i -= s.items.length
  }
  throw new Error(`no entry ${index} in the list`)
}

/// Whether two lists of sections hold entries of the same keys in the same order.
function sameKeys(before: readonly AnySection[], after: readonly AnySection[]): boolean {
  if (before.length !== after.length) return false
  for (let k = 0; k < after.length; k++) {
    const [b, a] = [before[k], after[k]]
    if (b.items === a.items) continue
    if (b.items.length !== a.items.length) return false
    for (let i = 0; i < a.items.length; i++) {
      if (b.key(b.items[i]) !== a.key(a.items[i])) return false
    }
  }
  return true
}
