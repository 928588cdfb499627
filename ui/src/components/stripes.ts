// The moving stripes of the progress bars, moved by the page rather than by a CSS animation.
//
// The window paints without a compositor, and each frame costs about the same whatever it
// repaints. A CSS animation steps the stripes in frames of their own, beside the frames the
// views cause (at most two a second during an upload's steady sending), so the window painted
// the sum of both.
// Here the stripes' offset is a function of the clock, and it is applied to every moving bar
// in the frame that a view's change paints anyway (`stepStripes`, called when a view has been
// committed); only when no view came for a step's time does a timer move them in a frame of
// their own. The window then paints about as often as the faster of the two, not their sum.
//
// Each moving fill carries its offset as the custom property "--stripe-shift", which its
// stripes' layer (styles.css, `.striped-moving::before`) uses as its translation.

/// One period of the stripes (px) and the time it takes to slide by it (ms).
export const STRIPE_PERIOD_PX = 24
export const STRIPE_PERIOD_MS = 800
/// With no view, the stripes step on their own this often: three steps of 8px a period, the
/// fewest frames in which a step stays shorter than half a period, so that the eye still reads
/// which way they slide (a half-period step looks the same both ways). While an upload runs the
/// views come at most once a second, so these steps are most of the window's frames.
export const STRIPE_STEP_MS = STRIPE_PERIOD_MS / 3

/// The stripes' offset (whole px, 0 to 23) at `time` ms of the document's clock: a linear
/// slide of one period per 0.8 s, read at the moment it is applied.
export function stripeOffset(time: number): number {
  const phase = ((time % STRIPE_PERIOD_MS) + STRIPE_PERIOD_MS) % STRIPE_PERIOD_MS
  return Math.floor((phase * STRIPE_PERIOD_PX) / STRIPE_PERIOD_MS)
}

// The fills that move now, with the offset last given to each.
const fills = new Map<HTMLElement, number>()
let lastStep = -Infinity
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
  fill.style.setProperty('--stripe-shift', `${offset}px`)
}

/// Moves every moving bar's stripes to where the clock puts them now. Called in the task that
/// commits a view, so that the stripes move in the frame that paints the view's change.
export function stepStripes(): void {
  if (fills.size === 0) return
  const now = performance.now()
  lastStep = now
  const still = reduced?.matches ?? false
  const offset = still ? 0 : stripeOffset(now)
  for (const fill of fills.keys()) setOffset(fill, offset)
  if (still) cancelTimer()
  else armTimer()
}

function cancelTimer() {
  if (timer !== null) clearTimeout(timer)
  timer = null
}

// The fallback: a step's time after the last step, unless a view moved the stripes since. The
// step is taken in the timer's own task, not in an animation frame: asking for one starts the
// window's frame clock, which then ticks (and wakes both processes) for a while after every
// step. A hidden page (a minimized or covered window) keeps no timer running: the step waits
// until the page is shown again.
function armTimer() {
  if (timer !== null || waitingToBeShown) return
  timer = setTimeout(onTimer, Math.max(0, lastStep + STRIPE_STEP_MS - performance.now()))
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
  if (performance.now() - lastStep < STRIPE_STEP_MS - 1) {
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
    fill.style.removeProperty('--stripe-shift')
    if (fills.size > 0) return
    cancelTimer()
    if (waitingToBeShown) document.removeEventListener('visibilitychange', onShown)
    waitingToBeShown = false
    watchReducedMotion(false)
  }
}
