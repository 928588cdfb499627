// The moving stripes of the progress bars, moved by the page rather than by a CSS animation.
//
// The window paints without a compositor, and each frame has a cost of its own (style, layout,
// paint and the hand-over to the window, in both processes), beside what it repaints. During
// an upload the views bring new figures every four seconds; stripes that slid on a clock of
// their own painted frames of their own between views (three frames a second when the views
// came once a second) for the hours an upload lasts, and that was most of what the window cost
// while it sent. The stripes therefore step
// only in the frame that a view's change paints anyway (`viewShown`, called when a view has
// been committed): a fixed step of a third of a period, so that the eye reads which way they
// slide. A burst of views steps them once, and only when no view came for a while does a
// timer step them in a frame of their own, at the same slow pace.
//
// Each moving fill carries its offset as its own background position, set inline. Not as a
// custom property that a stylesheet rule reads: the web view kept some kilobytes for every
// change of such a property on a fill, never handed back, so that an upload's moving bars
// grew the web process by over 2 MiB a minute for as long as it ran. A background position set
// directly leaves nothing behind.

/// One period of the stripes (px) and one step (px): a third of a period, so that the eye
/// reads which way they slide (a half-period step looks the same both ways).
export const STRIPE_PERIOD_PX = 24
export const STRIPE_STEP_PX = STRIPE_PERIOD_PX / 3
/// Views closer than this to the last step move nothing: a burst of views (a command's answer,
/// a stage that changes) steps the stripes once.
export const STRIPE_MIN_STEP_MS = 250
/// With no view for this long, the stripes step in a frame of their own, this often: beyond
/// the pace of an upload's views (one every four seconds, give or take the time they take),
/// so that a view a little late does not find the stripes stepped just before it.
export const STRIPE_IDLE_STEP_MS = 4500

/// The offset (whole px, 0 to 23) after `steps` steps.
export function stripeOffset(steps: number): number {
  return (((steps * STRIPE_STEP_PX) % STRIPE_PERIOD_PX) + STRIPE_PERIOD_PX) % STRIPE_PERIOD_PX
}

// The fills that move now, with the offset last given to each.
const fills = new Map<HTMLElement, number>()
// Steps taken so far (the offset follows from them), and when the last was taken.
let steps = 0
let lastStep = -Infinity
let timer: ReturnType<typeof setTimeout> | null = null
let waitingToBeShown = false
// The system's wish for reduced motion, watched while any bar moves.
let reduced: MediaQueryList | null = null

function onReducedChange() {
  placeStripes()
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

function still(): boolean {
  return reduced?.matches ?? false
}

function setOffset(fill: HTMLElement, offset: number) {
  if (fills.get(fill) === offset) return
  fills.set(fill, offset)
  fill.style.backgroundPosition = `${offset}px 0`
}

/// Moves every moving bar's stripes with a view: called in the task that commits a view, so
/// that the stripes move in the frame that paints the view's change.
export function viewShown(): void {
  if (fills.size === 0 || performance.now() - lastStep < STRIPE_MIN_STEP_MS) return
  stepStripes()
}

/// Moves every moving bar's stripes by one step.
function stepStripes(): void {
  lastStep = performance.now()
  if (!still()) steps = (steps + 1) % (STRIPE_PERIOD_PX / STRIPE_STEP_PX)
  placeStripes()
}

/// Gives every moving bar the current offset (0 while the system asks for reduced motion),
/// and waits for the next step of their own while they move.
function placeStripes(): void {
  if (fills.size === 0) return
  const offset = still() ? 0 : stripeOffset(steps)
  for (const fill of fills.keys()) setOffset(fill, offset)
  cancelTimer()
  if (!still()) armTimer()
}

function cancelTimer() {
  if (timer !== null) clearTimeout(timer)
  timer = null
}

// The step of their own is taken in the timer's own task, not in an animation frame: asking
// for one starts the window's frame clock, which then ticks (and wakes both processes) for a
// while after every step. A hidden page (a minimized or covered window) keeps no timer
// running: the step waits until the page is shown again.
function armTimer() {
  if (timer !== null || waitingToBeShown) return
  const since = Number.isFinite(lastStep) ? performance.now() - lastStep : 0
  timer = setTimeout(onTimer, Math.max(0, STRIPE_IDLE_STEP_MS - since))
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
  if (performance.now() - lastStep < STRIPE_IDLE_STEP_MS - 1) {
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
/// called. Called when a bar is committed: it takes the others' offset in that frame.
export function moveStripes(fill: HTMLElement): () => void {
  fills.set(fill, Number.NaN)
  watchReducedMotion(true)
  if (!Number.isFinite(lastStep)) lastStep = performance.now()
  placeStripes()
  return () => {
    fills.delete(fill)
    fill.style.removeProperty('background-position')
    if (fills.size > 0) return
    cancelTimer()
    if (waitingToBeShown) document.removeEventListener('visibilitychange', onShown)
    waitingToBeShown = false
    lastStep = -Infinity
    watchReducedMotion(false)
  }
}
