import { act, render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { STRIPE_MAX_STEP_MS, STRIPE_STEP_MS, nextStepAt, stripeOffset } from '../src/components/stripes'
import { sampleNamed } from '../src/samples'
import type { TransferCard, View } from '../src/view'

// The moving bars' stripes follow the page's clock: moved in the commit of every view (so in
// the frame the view paints anyway) and on their own only when no view came for a step's time.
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

const clockOffsets = (from: number, to: number) => {
  const values = new Set<number>()
  for (let t = Math.floor(from) + 1; t <= to; t++) values.add(stripeOffset(t))
  return values
}

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('stripe offset', () => {
  it('is a linear slide of one 24px period per 0.8 s, in whole pixels', () => {
    const cases = [
      { time: 0, offset: 0 },
      { time: 33, offset: 0 },
      { time: 34, offset: 1 },
      { time: 200, offset: 6 },
      { time: 400, offset: 12 },
      { time: 799, offset: 23 },
      { time: 800, offset: 0 },
      { time: 1000, offset: 6 },
      { time: 8000.5, offset: 0 },
      { time: 123456.7, offset: Math.floor(((123456.7 % 800) * 24) / 800) },
    ]
    for (const c of cases) {
      expect(stripeOffset(c.time), `at ${c.time} ms`).toBe(c.offset)
    }
    // A period's every pixel, each after the same time.
    const changes: number[] = []
    for (let t = 1; t < 1600; t++) if (stripeOffset(t) !== stripeOffset(t - 1)) changes.push(t)
    expect(changes).toHaveLength(47)
    expect(changes.every((t, i) => i === 0 || Math.abs(t - changes[i - 1] - 800 / 24) < 1)).toBe(true)
  })
})

describe('moving stripes on the page', () => {
  const fake = (toFake: ('setTimeout' | 'clearTimeout' | 'performance' | 'requestAnimationFrame' | 'cancelAnimationFrame')[]) =>
    vi.useFakeTimers({ toFake, now: 0 })
  const allFaked = () =>
    fake(['setTimeout', 'clearTimeout', 'performance', 'requestAnimationFrame', 'cancelAnimationFrame'])

  it('move on their own a step at a time while no view comes, every bar with the others', () => {
    allFaked()
    vi.advanceTimersByTime(5)
    const { container } = render(<App view={transferAt(40)} images={images} commands={commands} />)
    expect(shifts(container)).toHaveLength(2) // the card's bar and the sending file's
    let last = sharedShift(container)
    expect(last).toBe(stripeOffset(performance.now()))
    const moments: number[] = []
    for (let i = 0; i < 200; i++) {
      const before = performance.now()
      act(() => vi.advanceTimersByTime(10))
      const now = sharedShift(container)
      if (now === last) continue
      // Where the clock put the stripes at some moment of these 10 ms.
      expect(clockOffsets(before, performance.now()).has(now), `${now}px at ${performance.now()} ms`).toBe(true)
      moments.push(performance.now())
      last = now
    }
    // 2 s: a step every 267 ms (8px, a third of a period), in the timer's own task.
    expect(STRIPE_STEP_MS).toBeCloseTo(800 / 3)
    expect(moments.length).toBeGreaterThanOrEqual(Math.floor(2000 / STRIPE_STEP_MS) - 1)
    expect(moments.length).toBeLessThanOrEqual(Math.ceil(2000 / STRIPE_STEP_MS))
    const gaps = moments.slice(1).map((m, i) => m - moments[i])
    // Read every 10 ms: a gap shows as up to 10 ms shorter or longer than it was.
    expect(gaps.every((g) => g >= STRIPE_STEP_MS - 10 && g <= STRIPE_STEP_MS + 10), gaps.join(', ')).toBe(true)
  })

  it('move in the commit of every view and not in frames of their own while views come', () => {
    allFaked()
    const { container, rerender } = render(<App view={transferAt(10)} images={images} commands={commands} />)
    const offsets = new Set<number>()
    for (let i = 1; i <= 20; i++) {
      // Views 110 ms apart, as the program publishes them during an upload: between two, the
      // stripes stay where the last view put them.
      const held = sharedShift(container)
      for (let t = 0; t < 110; t += 10) {
        act(() => vi.advanceTimersByTime(10))
        expect(sharedShift(container), `${t} ms after view ${i - 1}`).toBe(held)
      }
      rerender(<App view={transferAt(10 + i)} images={images} commands={commands} />)
      const moved = sharedShift(container)
      expect(moved, `view ${i} at ${performance.now()} ms`).toBe(stripeOffset(performance.now()))
      offsets.add(moved)
    }
    expect(offsets.size).toBeGreaterThan(10)
    // The views stop: the stripes step on their own, the first time after the longest step
    // (waiting for a view that does not come), then a step's time after each.
    const stopped = performance.now()
    const held = sharedShift(container)
    act(() => vi.advanceTimersByTime(STRIPE_MAX_STEP_MS - 10))
    expect(sharedShift(container)).toBe(held)
    act(() => vi.advanceTimersByTime(10 + FRAME_MS))
    const own = sharedShift(container)
    expect(own).not.toBe(held)
    expect(clockOffsets(stopped + STRIPE_MAX_STEP_MS - 1, stopped + STRIPE_MAX_STEP_MS + FRAME_MS).has(own), `${own}px`).toBe(true)
    act(() => vi.advanceTimersByTime(STRIPE_STEP_MS + FRAME_MS))
    expect(sharedShift(container)).not.toBe(own)
  })

  it('step evenly between views that come once a second, the view taking every third step', () => {
    allFaked()
    const { container, rerender } = render(<App view={transferAt(10)} images={images} commands={commands} />)
    // Frames in which the stripes moved: the views' and the timer's own.
    const ownSteps: number[] = []
    const viewSteps: number[] = []
    let last = sharedShift(container)
    const lateView = 7
    for (let i = 1; i <= 10; i++) {
      // One view comes 300 ms late: the stripes do not wait for it beyond the longest step.
      const interval = i === lateView ? 1300 : 1000
      for (let t = 0; t < interval; t += 5) {
        act(() => vi.advanceTimersByTime(5))
        const now = sharedShift(container)
        if (now !== last) ownSteps.push(performance.now())
        last = now
      }
      rerender(<App view={transferAt(10 + i)} images={images} commands={commands} />)
      last = sharedShift(container)
      expect(last).toBe(stripeOffset(performance.now()))
      viewSteps.push(performance.now())
    }
    const moments = [...ownSteps, ...viewSteps].sort((a, b) => a - b)
    const gaps = moments.slice(1).map((m, i) => m - moments[i])
    // Every step well under half a period, so the direction reads.
    expect(Math.max(...gaps), gaps.join(', ')).toBeLessThanOrEqual(STRIPE_MAX_STEP_MS + 5)
    expect(STRIPE_MAX_STEP_MS).toBeLessThan(800 / 2)
    // From the second view on (the first gives no pace yet): two steps of their own between
    // two views a second apart, about a third of a second apart; none just before a view.
    const between = (from: number, to: number) => ownSteps.filter((m) => m > from && m < to)
    for (let i = 1; i < viewSteps.length; i++) {
      const own = between(viewSteps[i - 1], viewSteps[i])
      const interval = viewSteps[i] - viewSteps[i - 1]
      if (interval === 1000 && i !== lateView) {
        expect(own.map((m) => Math.round(m - viewSteps[i - 1])), `after view ${i}`).toEqual([335, 670])
      }
    }
  })

  it('plan the next step from the last step and the views\' pace', () => {
    const cases = [
      // No pace yet, or views too far apart, or the expected view is long past: a step's time.
      { lastStep: 0, lastView: -Infinity, interval: Infinity, at: STRIPE_STEP_MS },
      { lastStep: 5000, lastView: 5000, interval: 2500, at: 5000 + STRIPE_STEP_MS },
      { lastStep: 5000, lastView: 3000, interval: 1000, at: 5000 + STRIPE_STEP_MS },
      { lastStep: 5000, lastView: 5000, interval: -3, at: 5000 + STRIPE_STEP_MS },
      // Views a second apart: a third of a second after a view and after its first step.
      { lastStep: 5000, lastView: 5000, interval: 1000, at: 5000 + 1000 / 3 },
      { lastStep: 5000 + 1000 / 3, lastView: 5000, interval: 1000, at: 5000 + 2000 / 3 },
      // The third is the next view's: wait for it until the longest step.
      { lastStep: 5000 + 2000 / 3, lastView: 5000, interval: 1000, at: 5000 + 2000 / 3 + STRIPE_MAX_STEP_MS },
      // Views half a second apart: one step between them, at the middle.
      { lastStep: 5000, lastView: 5000, interval: 500, at: 5250 },
      { lastStep: 5250, lastView: 5000, interval: 500, at: 5250 + STRIPE_MAX_STEP_MS },
      // Views closer than a step: the stripes move with them and the timer only stands by.
      { lastStep: 5000, lastView: 5000, interval: 110, at: 5000 + STRIPE_MAX_STEP_MS },
    ]
    for (const c of cases) {
      expect(nextStepAt(c.lastStep, c.lastView, c.interval), JSON.stringify(c)).toBeCloseTo(c.at)
    }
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
      act(() => vi.advanceTimersByTime(170))
      rerender(<App view={transferAt(10 + i)} images={images} commands={commands} />)
      expect(sharedShift(container)).toBe(0)
      // Nothing waits to move them.
      expect(vi.getTimerCount()).toBe(0)
    }
    query.matches = false
    act(() => listeners.forEach((f) => f()))
    expect(sharedShift(container)).toBe(stripeOffset(performance.now()))
    const held = sharedShift(container)
    act(() => vi.advanceTimersByTime(STRIPE_MAX_STEP_MS + FRAME_MS))
    expect(sharedShift(container)).not.toBe(held)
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
    act(() => vi.advanceTimersByTime(STRIPE_STEP_MS + 1))
    expect(sharedShift(container)).not.toBe(first)
    // Minimized: the next step finds the page hidden, and nothing waits any more.
    visibility = 'hidden'
    act(() => vi.advanceTimersByTime(STRIPE_STEP_MS + 1))
    const held = sharedShift(container)
    act(() => vi.advanceTimersByTime(5000))
    expect(vi.getTimerCount()).toBe(0)
    expect(sharedShift(container)).toBe(held)
    // Shown again: the stripes take up the clock at once and the timer runs again.
    visibility = 'visible'
    act(() => {
      document.dispatchEvent(new Event('visibilitychange'))
    })
    expect(sharedShift(container)).toBe(stripeOffset(performance.now()))
    expect(vi.getTimerCount()).toBe(1)
    expect(frame).not.toHaveBeenCalled()
    unmount()
    expect(vi.getTimerCount()).toBe(0)
    visibilityState.mockRestore()
  })

  it('leave a bar that stops moving and follow one that starts', () => {
    allFaked()
    const view = transferAt(50)
    const { container, rerender } = render(<App view={view} images={images} commands={commands} />)
    const files = () => [...container.querySelectorAll('[data-file]')]
    const fillOf = (entry: Element) => entry.querySelector<HTMLElement>('[role=progressbar] > span')!
    const sending = files().findIndex((entry) => fillOf(entry).classList.contains('striped-moving'))
    expect(sending).toBeGreaterThanOrEqual(0)
    act(() => vi.advanceTimersByTime(300))
    const next = structuredClone(view)
    const card = next.card as TransferCard
    card.files[sending] = { ...card.files[sending], moving: false, state: 'sent', fraction: 1 }
    card.files[sending + 1] = { ...card.files[sending + 1], moving: true, state: 'sending' }
    rerender(<App view={next} images={images} commands={commands} />)
    expect(shiftOf(fillOf(files()[sending]))).toBe('')
    expect(shiftOf(fillOf(files()[sending + 1]))).toBe(`${stripeOffset(performance.now())}px`)
    expect(sharedShift(container)).toBe(stripeOffset(performance.now()))
  })
})
