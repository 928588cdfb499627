// The page's screens inside the shell: mounted once the page's start (src/page_start.ts) is
// ready, in the same task, so that React's first render is the first view itself rather than
// an empty root followed by a second pass. Later views re-render through the start's store.
import { StrictMode, useLayoutEffect, useMemo, useSyncExternalStore, type ReactNode } from 'react'
import { flushSync } from 'react-dom'
import { makeCommands, makeInvoke, type Commands } from './bridge'
import { App } from './components/App'
import { stepStripes } from './components/stripes'
import type { PageStart, Shown, ShownStore } from './page_start'
import { sameJson } from './same'
import {
  createFiguresSource,
  keepEqual,
  splitView,
  writeFigures,
  type FiguresSource,
  type SplitView,
} from './transfer_live'

/// What the page renders of the store: the Shown it last rendered while the store's newest
/// changes only the transfer card's figures (src/transfer_live.ts), which are then written where
/// they are shown without a render.
export function followShape(store: ShownStore, figures: FiguresSource) {
  let lastStored: Shown | null = null
  let rendered: Shown | null = null
  let split: SplitView | null = null
  let onlyFigures = false
  const snapshot = (): Shown | null => {
    const stored = store.current()
    if (stored === lastStored) return rendered
    lastStored = stored
    if (!stored) {
      split = null
      onlyFigures = false
      rendered = null
      return null
    }
    const next = keepEqual(split, splitView(stored.view))
    onlyFigures =
      rendered !== null && split !== null && next.shape === split.shape && sameJson(stored.images, rendered.images)
    split = next
    if (!onlyFigures) rendered = stored
    return rendered
  }
  const writeOnlyFigures = () => {
    snapshot()
    if (!onlyFigures || !split) return
    writeFigures(figures, split.figures)
    // The stripes move in the frame that shows the figures, as with a rendered View.
    stepStripes()
  }
  return { snapshot, writeOnlyFigures }
}

export function ShellRoot({ store, commands }: { store: ShownStore; commands: Commands }) {
  const figures = useMemo(createFiguresSource, [])
  const follower = useMemo(() => followShape(store, figures), [store, figures])
  const shown = useSyncExternalStore(store.subscribe, follower.snapshot)
  useLayoutEffect(() => store.subscribe(follower.writeOnlyFigures), [store, follower])
  if (!shown) return null
  return <App view={shown.view} images={shown.images} commands={commands} figures={figures} />
}

/// Something React renders into (the page's root), made on first use.
export interface Mount {
  render: (content: ReactNode) => void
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
  })
}
