// The page's start inside the shell, before and without React: the protocol (listening to the
// view and the artwork, then asking for both) and the loading of the page's fonts begin in the
// script's first module (src/start.ts), so the commands and the font requests leave as soon as
// the script has been evaluated, not after a first React render and its effects. The page is
// ready to be shown once a view is there and the fonts are settled: ready, failed, or still
// loading after `fontWait`. Rendering before the fonts are ready costs more than the wait: the
// first layout then resolves every fallback family of the font list with the system, and the
// page is laid out again when the fonts arrive.
import type { ShellInterface } from './bridge'
import { startProtocol } from './protocol'
import type { Images, View } from './view'

export interface Shown {
  view: View
  images: Images
}

/// The latest view and images, and who re-renders when they change.
export interface ShownStore {
  current: () => Shown | null
  subscribe: (listener: () => void) => () => void
  set: (shown: Shown) => void
}

export function createShownStore(): ShownStore {
  let shown: Shown | null = null
  const listeners = new Set<() => void>()
  return {
    current: () => shown,
    subscribe: (listener) => {
      listeners.add(listener)
      return () => {
        listeners.delete(listener)
      }
    },
    set: (next) => {
      shown = next
      for (const listener of [...listeners]) listener()
    },
  }
}

/// Asks the document for the given fonts (CSS font shorthands). Settles when they are all
/// ready or one has failed; at once where the document has no font loading.
export function loadFonts(fonts: readonly string[]): Promise<unknown> {
  const set = typeof document === 'undefined' ? undefined : document.fonts
  if (!set || typeof set.load !== 'function') return Promise.resolve()
  try {
    return Promise.all(fonts.map((font) => set.load(font)))
  } catch (error) {
    return Promise.reject(error)
  }
}

export interface PageStart {
  shell: ShellInterface
  store: ShownStore
  /// Runs `show` once, as soon as the page is ready to be shown (at once if it is already).
  whenReady: (show: () => void) => void
  /// Ends the protocol.
  stop: () => void
}

export function beginPage(
  shell: ShellInterface,
  { fonts, fontWait }: { fonts: Promise<unknown>; fontWait: number },
): PageStart {
  const store = createShownStore()
  let fontsSettled = false
  let show: (() => void) | null = null
  const showWhenReady = () => {
    if (!show || !fontsSettled || store.current() === null) return
    const run = show
    show = () => undefined
    run()
  }
  const settle = () => {
    if (fontsSettled) return
    fontsSettled = true
    showWhenReady()
  }
  fonts.then(settle, settle)
  setTimeout(settle, fontWait)
  const stop = startProtocol(shell, (view, images) => {
    store.set({ view, images })
    showWhenReady()
  })
  return {
    shell,
    store,
    whenReady: (run) => {
      if (show) return
      show = run
      showWhenReady()
    },
    stop,
  }
}
