import { act, render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { fixedRange } from '../src/components/VirtualList'
import { sampleNamed } from '../src/samples'
import type { AccountCard, AccountListName, MoveEntry, View } from '../src/view'
import { WINDOW_ENTRIES, heldWindow, windowToAsk, type Asked, type Held } from '../src/windows'

describe('the window a list holds', () => {
  it.each([
    { what: 'no windows (an older program): the whole array', count: 3, window: undefined, held: { from: 0, length: 3, total: 3 } },
    { what: 'a window inside the list', count: 200, window: { from: 500, total: 100_000 }, held: { from: 500, length: 200, total: 100_000 } },
    { what: 'an empty list', count: 0, window: { from: 0, total: 0 }, held: { from: 0, length: 0, total: 0 } },
    { what: 'a total short of what is held', count: 10, window: { from: 5, total: 8 }, held: { from: 5, length: 10, total: 15 } },
    { what: 'a start that is no place', count: 2, window: { from: -4, total: 9 }, held: { from: 0, length: 2, total: 9 } },
  ])('$what', ({ count, window, held }) => {
    expect(heldWindow(count, window)).toEqual(held)
  })
})

describe('the start the page asks for', () => {
  const at = (from: number, total = 100_000): Held => ({ from, length: Math.min(WINDOW_ENTRIES, total - from), total })
  it.each<{ what: string; held: Held; first: number; last: number; asked?: Asked; ask: number | null }>([
    { what: 'entries drawn inside the window', held: at(0), first: 0, last: 30, ask: null },
    { what: 'the last entry of the window drawn', held: at(0), first: 170, last: 199, ask: null },
    { what: 'one entry past the window', held: at(0), first: 171, last: 200, ask: 121 },
    { what: 'far down the list', held: at(0), first: 50_000, last: 50_030, ask: 49_950 },
    { what: 'above the window', held: at(1000), first: 990, last: 1020, ask: 940 },
    { what: 'near the top: not before the first entry', held: at(1000), first: 20, last: 50, ask: 0 },
    { what: 'the end of the list', held: at(0), first: 99_970, last: 99_999, ask: 99_920 },
    { what: 'an empty list', held: at(0, 0), first: 0, last: -1, ask: null },
    { what: 'nothing drawn', held: at(0), first: 0, last: -1, ask: null },
    // The program answered that start, but what is drawn does not fit in one window: asking
    // again would only bring the same answer back.
    { what: 'more drawn than a window holds', held: at(950), first: 1000, last: 1300, ask: null },
    { what: 'asked already, the same window still held', held: at(0), first: 50_000, last: 50_030, asked: { from: 49_950, against: 0 }, ask: null },
    { what: 'asked already, and another window arrived since', held: at(7000), first: 50_000, last: 50_030, asked: { from: 49_950, against: 0 }, ask: 49_950 },
    { what: 'another start asked before', held: at(0), first: 50_000, last: 50_030, asked: { from: 20_000, against: 0 }, ask: 49_950 },
  ])('$what', ({ held, first, last, asked, ask }) => {
    expect(windowToAsk(held, first, last, asked ?? null)).toBe(ask)
  })
})

describe('the entries a list of one-line entries draws', () => {
  // Entries 10 high, a screen 100 high, 2 entries beyond each edge.
  it.each<{ what: string; offset: number; count: number; range: [number, number] }>([
    { what: 'the list filling the screen', offset: 500, count: 1000, range: [48, 61] },
    { what: 'the screen between two entries', offset: 505, count: 1000, range: [48, 62] },
    { what: 'the list starting on screen', offset: -40, count: 1000, range: [0, 7] },
    // Out of the screen, the entries nearest to it: the Tab key finds them on its way.
    { what: 'the list below the screen', offset: -5000, count: 1000, range: [0, 2] },
    { what: 'the list above the screen', offset: 20_000, count: 1000, range: [997, 999] },
    { what: 'the end of the list on screen', offset: 9950, count: 1000, range: [993, 999] },
    { what: 'a list of one entry', offset: 0, count: 1, range: [0, 0] },
    { what: 'an empty list', offset: 0, count: 0, range: [0, -1] },
  ])('$what', ({ offset, count, range }) => {
    expect(fixedRange(offset, 100, 10, count, 2)).toEqual(range)
  })
})

// The account card of an account with `total` deliveries, holding the window from `from`.
function accountView(total: number, from: number, windows = true): View {
  const view = structuredClone(sampleNamed('account').view)
  const card = view.card as AccountCard
  const [delivery] = card.deliveries
  const entry = (i: number): MoveEntry => ({ ...delivery, id: `delivery-${i}`, title: `Delivery film ${i}` })
  const length = windows ? Math.max(0, Math.min(WINDOW_ENTRIES, total - from)) : total
  card.deliveries = Array.from({ length }, (_, i) => entry(from + i))
  if (windows) card.windows = { ...card.windows!, deliveries: { from, total } }
  else delete card.windows
  return view
}

const ENTRY_HEIGHT = 47

afterEach(() => vi.restoreAllMocks())

// Where the card's one long list starts in the scrolling column.
const LIST_TOP = 900

/// Renders a view with a scrolling main column of the given height. jsdom lays nothing out:
/// the column's height, and where the long list sits as the column scrolls, are given here.
function renderAccount(view: View, height = 470) {
  const invoke = vi.fn((_command: string, _args?: Record<string, unknown>) => Promise.resolve(null))
  const commands = makeCommands(invoke)
  const images = sampleNamed('account').images
  vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.hasAttribute('data-main-scroll') ? height : 0
  })
  const rect = Element.prototype.getBoundingClientRect
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    if (!this.hasAttribute('data-virtual-list')) return rect.call(this)
    const top = LIST_TOP - (this.closest('[data-main-scroll]')?.scrollTop ?? 0)
    return { top, bottom: top, left: 0, right: 0, width: 0, height: 0, x: 0, y: top, toJSON: () => null }
  })
  const result = render(<App view={view} images={images} commands={commands} />)
  const scroller = result.container.querySelector<HTMLElement>('[data-main-scroll]')!
  const scrollTo = (top: number) =>
    act(() => {
      scroller.scrollTop = top
      scroller.dispatchEvent(new Event('scroll'))
    })
  const rerender = (next: View) => result.rerender(<App view={next} images={images} commands={commands} />)
  const asked = (list: AccountListName = 'deliveries') =>
    invoke.mock.calls.filter(([command, args]) => command === 'account_window' && args?.list === list).map(([, args]) => args?.from)
  const deliveries = () => [...result.container.querySelectorAll<HTMLElement>('main [data-virtual-list] > li')].filter(
    (li) => li.matches('[data-movable], [data-placeholder]') && Number(li.getAttribute('aria-setsize')) > 1000,
  )
  return { ...result, scroller, scrollTo, rerender, asked, deliveries, invoke }
}

describe('a long list of the account card held as a window', () => {
  it('draws entries outside the window as placeholders named by the loading text, each in its place', () => {
    const { deliveries } = renderAccount(accountView(100_000, 5000))
    const drawn = deliveries()
    expect(drawn.length).toBeGreaterThan(0)
    for (const li of drawn) {
      const index = Number(li.dataset.index)
      expect(li.getAttribute('aria-setsize')).toBe('100000')
      expect(li.getAttribute('aria-posinset')).toBe(String(index + 1))
      expect(li.hasAttribute('data-placeholder')).toBe(true)
      expect(li.getAttribute('aria-busy')).toBe('true')
      expect(li.getAttribute('aria-label')).toBe('Chargement de votre liste…')
      expect(li.textContent).toBe('Chargement de votre liste…')
    }
  })

  it('asks for the window its drawn entries need, once, and no more once it holds it', async () => {
    const view = accountView(100_000, 0)
    const { scrollTo, asked, rerender, deliveries } = renderAccount(view)
    expect(asked(), 'the first window covers the top').toEqual([])
    await scrollTo(LIST_TOP + 60_000 * ENTRY_HEIGHT)
    const wanted = asked()
    expect(wanted).toHaveLength(1)
    expect(wanted[0]).toBeGreaterThan(59_000)
    expect(wanted[0]).toBeLessThan(60_000)
    // Views that do not answer (an upload's figures, say) ask nothing again.
    for (const text of ['Envoi 1', 'Envoi 2']) {
      rerender({ ...view, card: { ...view.card, notice: { tone: 'info', text } } as AccountCard })
    }
    expect(asked()).toEqual(wanted)
    // The answer: the entries drawn are there, and nothing more is asked.
    rerender(accountView(100_000, wanted[0] as number))
    expect(asked()).toEqual(wanted)
    const drawn = deliveries()
    expect(drawn.some((li) => li.hasAttribute('data-placeholder'))).toBe(false)
    expect(drawn.map((li) => li.dataset.key)).toEqual(drawn.map((li) => `delivery-${li.dataset.index}`))
  })

  it('asks nothing of a list without windows (an older program) and draws it whole', () => {
    const { asked, container } = renderAccount(accountView(300, 0, false))
    expect(asked()).toEqual([])
    const drawn = [...container.querySelectorAll('[data-movable]')].filter((li) => li.getAttribute('aria-setsize') === '300')
    expect(drawn.length).toBeGreaterThan(0)
    expect(container.querySelector('[data-placeholder]')).toBeNull()
  })

  it('hands the focus of a placeholder to its entry when the entry arrives', () => {
    const { deliveries, rerender } = renderAccount(accountView(100_000, 5000))
    const placeholder = deliveries()[2]
    const index = Number(placeholder.dataset.index)
    act(() => placeholder.focus())
    expect(document.activeElement).toBe(placeholder)
    rerender(accountView(100_000, 0))
    const entry = deliveries().find((li) => Number(li.dataset.index) === index)!
    expect(entry.dataset.key).toBe(`delivery-${index}`)
    expect(entry.contains(document.activeElement)).toBe(true)
  })

  it('keeps the focus on an entry when a window holding it arrives', () => {
    const { deliveries, rerender } = renderAccount(accountView(100_000, 0))
    const select = deliveries()[3].querySelector('select')!
    act(() => select.focus())
    rerender(accountView(100_000, 2))
    expect(document.activeElement).toBe(select)
  })

  it('shows a panel when its whole list is not empty, whatever its window holds', () => {
    const titles = (container: HTMLElement) => [...container.querySelectorAll('main section')].map((panel) => panel.firstElementChild?.textContent)
    // The held window is the last entry alone: the top of the list is drawn with placeholders.
    const far = renderAccount(accountView(100_000, 99_999))
    expect(titles(far.container)).toContain('Livraisons')
    expect(far.container.querySelector('[data-placeholder]')).not.toBeNull()
    far.unmount()
    const none = renderAccount(accountView(0, 0))
    expect(titles(none.container)).not.toContain('Livraisons')
    expect(titles(none.container)).toContain('Autorisations d’envoi')
  })
})
