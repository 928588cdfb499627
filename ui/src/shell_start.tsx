// The page's screens inside the shell: mounted once the page's start (src/page_start.ts) is
// ready, in the same task, so that React's first render is the first view itself rather than
// an empty root followed by a second pass. Later views re-render through the start's store.
import { StrictMode, useSyncExternalStore, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { makeCommands, makeInvoke, type Commands } from './bridge'
import { App } from './components/App'
import type { PageStart, ShownStore } from './page_start'
import { loadParts } from './parts'

export function ShellRoot({ store, commands }: { store: ShownStore; commands: Commands }) {
  const shown = useSyncExternalStore(store.subscribe, store.current)
  if (!shown) return null
  return <App view={shown.view} images={shown.images} commands={commands} />
}

/// Something React renders into (the page's root), made on first use.
export interface Mount {
  render: (content: ReactNode) => void
}

/// After the first view's frame, the page's other parts (src/parts.ts) are fetched, so that a
/// later view that needs one finds it loaded.
function loadPartsAfterFrame() {
  const later = () => setTimeout(() => void loadParts().catch(() => undefined), 0)
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(later)
  else later()
}

export function mountShell(start: PageStart, mount: () => Mount): void {
  const commands = makeCommands(makeInvoke(start.shell))
  start.whenReady(() => {
    const root = mount()
    flushSync(() =>
      root.render(
        <StrictMode>
          <ShellRoot store={start.store} commands={commands} />
        </StrictMode>,
      ),
    )
    loadPartsAfterFrame()
  })
}
