// The page's screens inside the shell: mounted once the page's start (src/page_start.ts) is
// ready, in the same task, so that React's first render is the first view itself rather than
// an empty root followed by a second pass. Later views re-render through the start's store.
import { StrictMode, useLayoutEffect, useReducer, useRef, useSyncExternalStore, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { makeCommands, makeInvoke, type Commands } from './bridge'
import { App } from './components/App'
import { VIRTUAL_FROM } from './components/VirtualList'
import type { PageStart, Shown, ShownStore } from './page_start'
import { loadParts } from './parts'

/// The entries of a view's long lists: the list screen's, and the account card's.
function entries(shown: Shown | null): number {
  if (!shown) return 0
  const { view } = shown
  const card = view.card.kind === 'account' ? view.card : null
  const account = card
    ? card.deliveries.length + card.authorizations.length + card.members.length + card.invitations.length
    : 0
  return view.transfers.length + view.authorizations.length + account
}

export function ShellRoot({ store, commands }: { store: ShownStore; commands: Commands }) {
  const shown = useSyncExternalStore(store.subscribe, store.current)
  // React keeps the tree of the render before the current one, and with it that render's view,
  // until it renders again. After a long account's list gave way to a much shorter one, the
  // view held was the long one (tens of megabytes in the web process with 100,000 rows) for
  // as long as no other view came: the root renders once more at once, so that only short
  // views are held and the next collection frees the long one.
  const [, renderAgain] = useReducer((n: number) => n + 1, 0)
  const before = useRef(0)
  const count = entries(shown)
  useLayoutEffect(() => {
    const previous = before.current
    before.current = count
    if (previous - count >= VIRTUAL_FROM) renderAgain()
  }, [count])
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
