// Code that the first screen of a start almost never needs, built as a script file of its own
// and fetched from the page's scheme on first need, so that the script parsed before the first
// view is smaller: the confirmation dialogs (mounted only while the view asks its question). A
// view that needs a part is shown only once the part is loaded (src/page_start.ts); parts are
// loaded in the background after the first view has been painted (src/shell_start.tsx).
// Only code a start's first view does without belongs here: in the web view an import from the
// page's scheme takes several times as long as parsing the same code within the script, so a
// first view that waited for a part would be painted later than with the code in the script
// (the long list's virtualiser was a part once, and a signed-in start with a long list paid it).
import type { View } from './view'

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

/// The parts a screen showing `view` renders with.
export function partsNeeded(view: View): Part<unknown>[] {
  const needed: Part<unknown>[] = []
  if (view.confirmRemove !== null || view.confirmAbandon !== null) needed.push(dialogsPart)
  return needed
}

/// The parts `view` needs that are not loaded yet.
export function partsMissing(view: View): Part<unknown>[] {
  return partsNeeded(view).filter((p) => p.current() === null)
}

/// Loads every part; settles when all are loaded or one has failed.
export function loadParts(): Promise<unknown> {
  return Promise.all([dialogsPart.load()])
}
