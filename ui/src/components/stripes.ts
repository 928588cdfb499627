// The moving stripes of the progress bars, moved by the page rather than by a CSS animation.
//
// The window paints without a compositor, and each frame has a cost of its own, beside what
// it repaints. A CSS animation steps the stripes in frames of their own, beside the frames the
// views cause (once a second during an upload's steady sending), so the window painted the
// sum of both.
// Here the stripes' offset is a function of the clock, and it is applied to every moving bar
// in the frame that a view's change paints anyway (`viewShown`, called when a view has been
// committed); between views a timer steps them in frames of their own. While views come at a
// steady pace, the timer spaces its steps evenly between two views and leaves the last step
// of each interval to the next view, so that the view's frame is one of the stripes' frames
// rather than one more.
//
// Each moving fill carries its offset as its own background position, set inline. Not as a
// custom property that a stylesheet rule reads: the web view kept some kilobytes for every
// change of such a property on a fill, never handed back, so that an upload's moving bars
// (three or four steps a second, two bars) grew the web process by over 2 MiB a minute for as
// long as it ran. A background position set directly leaves nothing behind.

/// One period of the stripes (px) and the time it takes to slide by it (ms).
export const STRIPE_PERIOD_PX = 24
export const STRIPE_PERIOD_MS = 800
/// With no view, the stripes step on their own this often: three steps of 8px a period, so
/// that the eye reads which way they slide (a half-period step looks the same both ways).
export const STRIPE_STEP_MS = STRIPE_PERIOD_MS / 3
/// The longest step, taken while views come at a steady pace: 10.8px, still clearly shorter
/// than half a period. Views a second apart get two steps of 333ms between them, the view's
/// own frame taking the third: three frames a second instead of four.
export const STRIPE_MAX_STEP_MS = 360
// Views further apart than this are not a pace to step by.
const STEADY_VIEWS_MS = 2000

/// The stripes' offset (whole px, 0 to 23) at `time` ms of the document's clock: a linear
/// slide of one period per 0.8 s, read at the moment it is applied.
export function stripeOffset(time: number): number {
  const phase = ((time % STRIPE_PERIOD_MS) + STRIPE_PERIOD_MS) % STRIPE_PERIOD_MS
  return Math.floor((phase * STRIPE_PERIOD_PX) / STRIPE_PERIOD_MS)
}

// The fills that move now, with the offset last given to each.
const fills = new Map<HTMLElement, number>()
let lastStep = -Infinity
// When the last view was committed, and how long after the one before it.
let lastView = -Infinity
let viewInterval = Infinity
let timer: ReturnType<typeof setTimeout> | null = null
let waitingToBeShown = false
// The system's wish for reduced motion, watched while any bar moves.
let reduced: MediaQueryList | null = null

function onReducedChange() {
  stepStripes()
}

function watchReducedMotion(watch: boolean) {
  if (watch && reduced === null && typeof window.matchMedia === 'function') {
    reduced = window.matchMedia('(prefers-reduced-motion: reduce)')
    reduced.addEventListener('change', onReducedChange)
  } else if (!watch && reduced !== null) {
    reduced.removeEventListener('change', onReducedChange)
    reduced = null
  }
}

function setOffset(fill: HTMLElement, offset: number) {
  if (fills.get(fill) === offset) return
  fills.set(fill, offset)
  fill.style.backgroundPosition = `${offset}px 0`
}

/// Moves every moving bar's stripes with a view: called in the task that commits a view, so
/// that the stripes move in the frame that paints the view's change.
export function viewShown(): void {
  const now = performance.now()
  viewInterval = now - lastView
  lastView = now
  stepStripes()
}

/// Moves every moving bar's stripes to where the clock puts them now.
function stepStripes(): void {
  if (fills.size === 0) return
  const now = performance.now()
  lastStep = now
  const still = reduced?.matches ?? false
  const offset = still ? 0 : stripeOffset(now)
  for (const fill of fills.keys()) setOffset(fill, offset)
  cancelTimer()
  if (!still) armTimer()
}

function cancelTimer() {
  if (timer !== null) clearTimeout(timer)
  timer = null
}

// When the next step is due, `lastStep` being the last. While views come at a steady pace the
// interval between two views is split into even steps no longer than the longest, and the
// step that falls on the next view waits for it (until the longest step's time, should the
// view be late). Otherwise a step's time after the last one.
export function nextStepAt(lastStep: number, lastView: number, viewInterval: number): number {
  const nextView = lastView + viewInterval
  if (!(viewInterval > 0 && viewInterval <= STEADY_VIEWS_MS) || lastStep > nextView) {
    return lastStep + STRIPE_STEP_MS
  }
  const even = viewInterval / Math.ceil(viewInterval / STRIPE_MAX_STEP_MS)
  const at = lastStep + even
  return nextView - at < even / 2 ? lastStep + STRIPE_MAX_STEP_MS : at
}

// The step is taken in the timer's own task, not in an animation frame: asking for one starts
// the window's frame clock, which then ticks (and wakes both processes) for a while after
// every step. A hidden page (a minimized or covered window) keeps no timer running: the step
// waits until the page is shown again.
function armTimer() {
  if (timer !== null || waitingToBeShown) return
  timer = setTimeout(onTimer, Math.max(0, nextStepAt(lastStep, lastView, viewInterval) - performance.now()))
}

function onShown() {
  if (document.visibilityState === 'hidden') return
  document.removeEventListener('visibilitychange', onShown)
  waitingToBeShown = false
  stepStripes()
}

function onTimer() {
  timer = null
  if (fills.size === 0) return
  if (performance.now() < nextStepAt(lastStep, lastView, viewInterval) - 1) {
    armTimer()
    return
  }
  if (document.visibilityState === 'hidden') {
    waitingToBeShown = true
    document.addEventListener('visibilitychange', onShown)
    return
  }
  stepStripes()
}

/// Makes a fill's stripes move with the others, from now on until the returned function is
/// called. Called when a bar is committed: every bar is put on the clock in that frame.
export function moveStripes(fill: HTMLElement): () => void {
  fills.set(fill, Number.NaN)
  watchReducedMotion(true)
  stepStripes()
  return () => {
    fills.delete(fill)
    fill.style.removeProperty('background-position')
    if (fills.size > 0) return
    cancelTimer()
    if (waitingToBeShown) document.removeEventListener('visibilitychange', onShown)
    waitingToBeShown = false
    watchReducedMotion(false)
  }
}
