// The page's start, before and without React: its fonts, added from bytes built into the
// script, and inside the shell the protocol (listening to the view and the artwork, then asking
// for both), both begun in the script's first module (src/start.ts): the commands first, so
// they leave before the faces are decoded and the rest of the script is evaluated, and the
// program answers meanwhile. The
// page is ready to be shown once a view is there and the fonts are settled: loaded, failed, or
// still loading after `fontWait`. Laying the page out before its fonts are ready costs more
// than any wait: the web view then resolves every fallback family of the font list with the
// system, and lays the page out again when the fonts arrive.
import type { ShellInterface } from './bridge'
import { partsMissing, type Part } from './parts'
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

export interface FontSource {
  family: string
  weight: string
  /// The font file as a data URL (base64), built into the script.
  dataUrl: string
}

/// The bytes of a base64 data URL.
export function dataUrlBytes(dataUrl: string): ArrayBuffer {
  const comma = dataUrl.indexOf(',')
  if (!dataUrl.startsWith('data:') || comma < 0 || !dataUrl.slice(0, comma).endsWith(';base64')) {
    throw new Error('not a base64 data URL')
  }
  const base64 = dataUrl.slice(comma + 1)
  // The web view decodes base64 natively where it can; a loop over atob's text is the fallback.
  const fromBase64 = (Uint8Array as { fromBase64?: (text: string) => Uint8Array }).fromBase64
  if (fromBase64) return fromBase64(base64).buffer as ArrayBuffer
  const text = atob(base64)
  const bytes = new Uint8Array(new ArrayBuffer(text.length))
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i)
  return bytes.buffer
}

/// Adds the faces to the document from the bytes built into the script, so that no layout
/// waits for a font to be fetched. Settles when they are all loaded or one has failed; at once
/// where the document has no font loading.
export function addFontFaces(sources: readonly FontSource[]): Promise<unknown> {
  if (typeof FontFace === 'undefined' || typeof document === 'undefined' || !document.fonts) {
    return Promise.resolve()
  }
  try {
    const faces = sources.map((source) => {
      const face = new FontFace(source.family, dataUrlBytes(source.dataUrl), {
        weight: source.weight,
        style: 'normal',
      })
      document.fonts.add(face)
      return face
    })
    return Promise.all(faces.map((face) => face.loaded))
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
  {
    addFonts,
    fontWait,
    partsFor = partsMissing,
  }: {
    addFonts: () => Promise<unknown>
    fontWait: number
    /// The parts of the page's code (src/parts.ts) a view needs that are not loaded yet.
    partsFor?: (view: View) => readonly Part<unknown>[]
  },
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
  const present = (view: View, images: Images) => {
    store.set({ view, images })
    showWhenReady()
  }
  // A view whose code is not loaded yet waits for it, and every later view waits behind it, so
  // views are shown in the order they came. Should a part fail to load, the view is shown all
  // the same, without the dialog.
  let waiting = 0
  let queue: Promise<void> = Promise.resolve()
  const stop = startProtocol(shell, (view, images) => {
    const missing = partsFor(view)
    if (missing.length === 0 && waiting === 0) {
      present(view, images)
      return
    }
    waiting++
    const loaded = Promise.all(missing.map((p) => p.load())).then(
      () => undefined,
      () => undefined,
    )
    queue = queue
      .then(() => loaded)
      .then(() => {
        waiting--
        present(view, images)
      })
  })
  addFonts().then(settle, settle)
  setTimeout(settle, fontWait)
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
