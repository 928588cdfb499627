// Code that the first screen of a start almost never needs, built as script files of their own
// and fetched from the page's scheme on first need, so that the script parsed before the first
// view is smaller: the confirmation dialogs (mounted only while the view asks its question) and
// the long list's virtualiser (only for lists of VIRTUAL_FROM entries or more). A view that
// needs a part is shown only once the part is loaded (src/page_start.ts); both are loaded in
// the background after the first view has been painted (src/shell_start.tsx).
import type { View } from './view'

/// From this many entries on, the list keeps only the entries on screen in the document
/// (src/components/ListScreen.tsx).
export const VIRTUAL_FROM = 200

export interface Part<T> {
  /// The loaded module, or null until it is.
  current: () => T | null
  /// Loads it once; a failed load is tried again on the next call.
  load: () => Promise<T>
}

export function part<T>(importer: () => Promise<T>): Part<T> {
  let value: T | null = null
  let loading: Promise<T> | null = null
  return {
    current: () => value,
    load: () =>
      (loading ??= importer().then(
        (module) => (value = module),
        (error: unknown) => {
          loading = null
          throw error
        },
      )),
  }
}

export const dialogsPart = part(() => import('./components/Dialogs'))
export const virtualizerPart = part(() => import('@tanstack/react-virtual'))

/// The parts a screen showing `view` renders with.
export function partsNeeded(view: View): Part<unknown>[] {
  const needed: Part<unknown>[] = []
  if (view.confirmRemove !== null || view.confirmAbandon !== null) needed.push(dialogsPart)
  if (view.screen === 'list' && view.authorizations.length + view.transfers.length >= VIRTUAL_FROM) {
    needed.push(virtualizerPart)
  }
  return needed
}

/// The parts `view` needs that are not loaded yet.
export function partsMissing(view: View): Part<unknown>[] {
  return partsNeeded(view).filter((p) => p.current() === null)
}

/// Loads every part; settles when all are loaded or one has failed.
export function loadParts(): Promise<unknown> {
  return Promise.all([dialogsPart.load(), virtualizerPart.load()])
}
