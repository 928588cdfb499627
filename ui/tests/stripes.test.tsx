import { act, render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import {
  STRIPE_IDLE_STEP_MS,
  STRIPE_MIN_STEP_MS,
  STRIPE_PERIOD_PX,
  STRIPE_STEP_PX,
  stripeOffset,
} from '../src/components/stripes'
import { sampleNamed } from '../src/samples'
import type { TransferCard, View } from '../src/view'

// The moving bars' stripes step in the commit of a view (so in the frame the view paints
// anyway), and on their own only when no view came for a while.
const commands = makeCommands(vi.fn(() => Promise.resolve(null)))
const images = sampleNamed('transfer').images
// Frames are at most this far apart when the page asks for one.
const FRAME_MS = 16

function transferAt(percent: number): View {
  const view = structuredClone(sampleNamed('transfer').view)
  const card = view.card as TransferCard
  view.card = { ...card, filesFolded: false, percent, fraction: percent / 100 }
  return view
}

/// The horizontal offset of a fill's stripes as set on it ('' where none is set).
function shiftOf(fill: HTMLElement): string {
  return fill.style.getPropertyValue('background-position').split(' ')[0] ?? ''
}

/// The offset of every moving bar (null where none is set).
function shifts(container: HTMLElement): (string | null)[] {
  return [...container.querySelectorAll<HTMLElement>('.striped-moving')].map((fill) => shiftOf(fill) || null)
}

/// The one offset all moving bars share, in px; fails when they differ.
function sharedShift(container: HTMLElement): number {
  const all = shifts(container)
  expect(new Set(all).size, all.join(', ')).toBe(1)
  return Number.parseFloat(all[0]!)
}

/// The offset one step after `offset`.
const stepAfter = (offset: number) => (offset + STRIPE_STEP_PX) % STRIPE_PERIOD_PX

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('stripe offset', () => {
  it('slides a third of a 24px period a step, round and round', () => {
    const cases = [
      { steps: 0, offset: 0 },
      { steps: 1, offset: 8 },
      { steps: 2, offset: 16 },
      { steps: 3, offset: 0 },
      { steps: 4, offset: 8 },
      { steps: 3000001, offset: 8 },
      { steps: -1, offset: 16 },
    ]
    for (const c of cases) expect(stripeOffset(c.steps), `after ${c.steps} steps`).toBe(c.offset)
    // Shorter than half a period: the eye reads which way they slide.
    expect(STRIPE_STEP_PX).toBeLessThan(STRIPE_PERIOD_PX / 2)
  })
})

describe('moving stripes on the page', () => {
  const fake = (toFake: ('setTimeout' | 'clearTimeout' | 'performance' | 'requestAnimationFrame' | 'cancelAnimationFrame')[]) =>
    vi.useFakeTimers({ toFake, now: 0 })
  const allFaked = () =>
    fake(['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'])
  // How often the offset is read: a step is seen up to this long after it was taken.
  const SAMPLE_MS = 20

  /// Renders views `gaps` ms apart (`view` false: that long without a view), reading the
  /// shared offset every SAMPLE_MS; gives the moments at which the stripes moved, split into the views'
  /// commits and the frames of their own, and checks that every move is one step forward.
  function run(gaps: { ms: number; view: boolean }[]) {
    const { container, rerender, unmount } = render(<App view={transferAt(10)} images={images} commands={commands} />)
    expect(shifts(container)).toHaveLength(2) // the card's bar and the sending file's
    let last = sharedShift(container)
    const own: number[] = []
    const withViews: number[] = []
    const views: number[] = []
    let percent = 10
    const moved = (now: number, list: number[]) => {
      if (now === last) return
      expect(now, `at ${performance.now()} ms`).toBe(stepAfter(last))
      list.push(performance.now())
      last = now
    }
    for (const gap of gaps) {
      for (let t = 0; t < gap.ms; t += SAMPLE_MS) {
        act(() => vi.advanceTimersByTime(Math.min(SAMPLE_MS, gap.ms - t)))
        moved(sharedShift(container), own)
      }
      if (!gap.view) continue
      percent = percent === 90 ? 10 : percent + 1
      rerender(<App view={transferAt(percent)} images={images} commands={commands} />)
      views.push(performance.now())
      moved(sharedShift(container), withViews)
    }
    return { own, withViews, views, unmount }
  }

  it('move only in the commit of a view while views come every one to four seconds, a step each', () => {
    allFaked()
    const paces = [1000, 4000, 4300, 1000, 2000, 4100, 1500, 4000, 4000, 1000]
    const { own, withViews, views } = run(paces.map((ms) => ({ ms, view: true })))
    // No frame of their own: only the views' frames.
    expect(own).toEqual([])
    expect(withViews).toEqual(views)
  })

  it('move once for a burst of views, never between views, and on their own once the views stop', () => {
    allFaked()
    const burst = Array.from({ length: 20 }, () => ({ ms: 110, view: true }))
    const { own, withViews, views } = run([...burst, { ms: 3 * STRIPE_IDLE_STEP_MS + 20, view: false }])
    const burstEnd = views[views.length - 1]
    // In the burst: only with views, at least the shortest step apart, and not skipped for long.
    expect(own.filter((m) => m <= burstEnd)).toEqual([])
    const gaps = withViews.slice(1).map((m, i) => m - withViews[i])
    expect(gaps.every((g) => g >= STRIPE_MIN_STEP_MS && g <= STRIPE_MIN_STEP_MS + 110), gaps.join(', ')).toBe(true)
    // After it: a step of their own every idle step's time after the last.
    const after = own.filter((m) => m > burstEnd)
    expect(after).toHaveLength(3)
    const lastWithView = withViews[withViews.length - 1]
    after.forEach((m, i) => expect(m - lastWithView - (i + 1) * STRIPE_IDLE_STEP_MS).toBeLessThan(SAMPLE_MS))
    after.forEach((m, i) => expect(m - lastWithView - (i + 1) * STRIPE_IDLE_STEP_MS).toBeGreaterThanOrEqual(0))
  })

  it('step on their own at the idle pace while no view comes, every bar with the others', () => {
    allFaked()
    vi.advanceTimersByTime(5)
    const { own, withViews } = run([{ ms: 5 * STRIPE_IDLE_STEP_MS + 20, view: false }])
    expect(withViews).toEqual([])
    expect(own).toHaveLength(5)
    own.forEach((m, i) => expect(m - 5 - (i + 1) * STRIPE_IDLE_STEP_MS).toBeLessThan(SAMPLE_MS))
    own.forEach((m, i) => expect(m - 5 - (i + 1) * STRIPE_IDLE_STEP_MS).toBeGreaterThanOrEqual(0))
  })

  it('stay still while the system asks for reduced motion, and move again when it stops asking', () => {
    allFaked()
    const listeners = new Set<() => void>()
    const query = {
      matches: true,
      addEventListener: (_: string, f: () => void) => listeners.add(f),
      removeEventListener: (_: string, f: () => void) => listeners.delete(f),
    }
    vi.stubGlobal('matchMedia', (text: string) => {
      expect(text).toBe('(prefers-reduced-motion: reduce)')
      return query
    })
    const { container, rerender, unmount } = render(<App view={transferAt(10)} images={images} commands={commands} />)
    for (let i = 1; i <= 10; i++) {
      act(() => vi.advanceTimersByTime(400))
      rerender(<App view={transferAt(10 + i)} images={images} commands={commands} />)
      expect(sharedShift(container)).toBe(0)
      // Nothing waits to move them.
      expect(vi.getTimerCount()).toBe(0)
    }
    query.matches = false
    act(() => listeners.forEach((f) => f()))
    const held = sharedShift(container)
    act(() => vi.advanceTimersByTime(STRIPE_IDLE_STEP_MS + FRAME_MS))
    expect(sharedShift(container)).toBe(stepAfter(held))
    unmount()
    expect(listeners.size).toBe(0)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('keep no timer running in a hidden page, and step when it is shown again', () => {
    fake(['setTimeout', 'clearTimeout', 'performance'])
    // Asking for an animation frame starts the window's frame clock: the steps never do.
    const frame = vi.fn()
    vi.stubGlobal('requestAnimationFrame', frame)
    let visibility: DocumentVisibilityState = 'visible'
    const visibilityState = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
    const { container, unmount } = render(<App view={transferAt(10)} images={images} commands={commands} />)
    const first = sharedShift(container)
    act(() => vi.advanceTimersByTime(STRIPE_IDLE_STEP_MS + 1))
    expect(sharedShift(container)).toBe(stepAfter(first))
    // Minimized: the next step finds the page hidden, and nothing waits any more.
    visibility = 'hidden'
    act(() => vi.advanceTimersByTime(STRIPE_IDLE_STEP_MS + 1))
    const held = sharedShift(container)
    act(() => vi.advanceTimersByTime(5000))
    expect(vi.getTimerCount()).toBe(0)
    expect(sharedShift(container)).toBe(held)
    // Shown again: the stripes step at once and the timer runs again.
    visibility = 'visible'
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'))
    })
    expect(sharedShift(container)).toBe(stepAfter(held))
    expect(vi.getTimerCount()).toBe(1)
    expect(frame).not.toHaveBeenCalled()
    unmount()
    expect(vi.getTimerCount()).toBe(0)
    visibilityState.mockRestore()
  })

  it('leave a bar that stops moving and give one that starts the others\' offset', () => {
    allFaked()
    const view = transferAt(50)
    const { container, rerender } = render(<App view={view} images={images} commands={commands} />)
    const files = () => [...container.querySelectorAll('[data-file]')]
    const fillOf = (entry: Element) => entry.querySelector<HTMLElement>('[role=progressbar] > span')!
    const sending = files().findIndex((entry) => fillOf(entry).classList.contains('striped-moving'))
    expect(sending).toBeGreaterThanOrEqual(0)
    act(() => vi.advanceTimersByTime(STRIPE_IDLE_STEP_MS + 300))
    const before = sharedShift(container)
    const next = structuredClone(view)
    const card = next.card as TransferCard
    card.files[sending] = { ...card.files[sending], moving: false, state: 'sent', fraction: 1 }
    card.files[sending + 1] = { ...card.files[sending + 1], moving: true, state: 'sending' }
    rerender(<App view={next} images={images} commands={commands} />)
    expect(shiftOf(fillOf(files()[sending]))).toBe('')
    // The view's commit steps them all, the new bar with the others.
    expect(shiftOf(fillOf(files()[sending + 1]))).toBe(`${stepAfter(before)}px`)
    expect(sharedShift(container)).toBe(stepAfter(before))
  })
})
