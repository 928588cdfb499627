// The page's start inside the shell. The protocol starts while the script is still being
// evaluated, so the program hears the page's first command (and releases the events it holds)
// before React has done anything. React renders for the first time only once a view is there
// and the page's fonts are ready (or have failed, or `fontWait` has passed): its first render
// is the screen itself, not an empty root followed by a second pass, and its first layout
// uses the page's own fonts instead of resolving every fallback family of the font list with
// the system and laying the page out again when the fonts arrive. Later views re-render
// through a small store.
import { StrictMode, useSyncExternalStore, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { makeCommands, makeInvoke, type Commands, type ShellInterface } from './bridge'
import { App } from './components/App'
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

export function ShellRoot({ store, commands }: { store: ShownStore; commands: Commands }) {
  const shown = useSyncExternalStore(store.subscribe, store.current)
  if (!shown) return null
  return <App view={shown.view} images={shown.images} commands={commands} />
}

/// Something React renders into (the page's root), made on first use.
export interface Mount {
  render: (content: ReactNode) => void
}

export interface ShellStart {
  /// Settles once the page's fonts can be used (or cannot be loaded).
  fonts: Promise<unknown>
  /// The longest the first render waits for `fonts`, in milliseconds.
  fontWait: number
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

/// Starts the protocol at once and mounts the page on the first view, rendered within the
/// task that made it possible. Gives the protocol's tear-down.
export function startShell(
  shell: ShellInterface,
  mount: () => Mount,
  { fonts, fontWait }: ShellStart,
): () => void {
  const store = createShownStore()
  const commands = makeCommands(makeInvoke(shell))
  let fontsSettled = false
  let mounted = false
  const mountWhenReady = () => {
    if (mounted || !fontsSettled || store.current() === null) return
    mounted = true
    const root = mount()
    flushSync(() =>
      root.render(
        <StrictMode>
          <ShellRoot store={store} commands={commands} />
        </StrictMode>,
      ),
    )
  }
  const settle = () => {
    if (fontsSettled) return
    fontsSettled = true
    mountWhenReady()
  }
  fonts.then(settle, settle)
  setTimeout(settle, fontWait)
  return startProtocol(shell, (view, images) => {
    store.set({ view, images })
    mountWhenReady()
  })
}
