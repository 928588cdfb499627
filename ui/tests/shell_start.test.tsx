import { act } from '@testing-library/react'
import { setFlagsFromString } from 'node:v8'
import { runInNewContext } from 'node:vm'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Handler, ShellInterface } from '../src/bridge'
import { sampleNamed } from '../src/samples'
import { addFontFaces, beginPage, dataUrlBytes } from '../src/page_start'
import { mountShell } from '../src/shell_start'
import type { View } from '../src/view'
import { VIRTUAL_FROM } from '../src/components/VirtualList'
import { deferred } from './deferred'

const FONT_WAIT = 500

/// A shell that answers every listen at once, records what the page did in order, and lets
/// the test send events and answer commands.
function fakeShell() {
  const handlers = new Map<string, Handler>()
  const answers = new Map<string, (value: unknown) => void>()
  const log: string[] = []
  const shell: ShellInterface = {
    listen(event, handler) {
      log.push(`listen ${event}`)
      handlers.set(event, handler)
      return Promise.resolve(() => undefined)
    },
    unlisten: vi.fn(),
    invoke(command) {
      log.push(`invoke ${command}`)
      return new Promise((resolve) => answers.set(command, resolve))
    },
  }
  return {
    shell,
    log,
    emit: (event: string, payload: unknown) => handlers.get(event)!(payload),
    answer: (command: string, value: unknown) => answers.get(command)!(value),
  }
}

const signIn = sampleNamed('signIn').view
const list = sampleNamed('list').view

let container: HTMLDivElement
let roots: Root[]

beforeEach(() => {
  vi.useFakeTimers()
  container = document.createElement('div')
  document.body.appendChild(container)
  roots = []
})

afterEach(() => {
  act(() => roots.forEach((root) => root.unmount()))
  container.remove()
  vi.useRealTimers()
})

/// Begins the page's start and mounts its screens into `container`; `log` also records every
/// mount.
function start(fonts: Promise<unknown>) {
  const fake = fakeShell()
  const addFonts = () => {
    fake.log.push('fonts')
    return fonts
  }
  const page = beginPage(fake.shell, { addFonts, fontWait: FONT_WAIT })
  mountShell(page, () => {
    fake.log.push('mount')
    const root = createRoot(container)
    roots.push(root)
    return root
  })
  return { ...fake, stop: page.stop }
}

const settle = () => vi.advanceTimersByTimeAsync(0)
const screen = () => container.querySelector('main')?.getAttribute('data-screen') ?? null

describe('the page starting in the shell', () => {
  it('listens and asks for the view and artwork at once, before the fonts and before anything is rendered', async () => {
    const fonts = deferred()
    const p = start(fonts.promise)
    // Within the call: the commands leave while the rest of the script is still evaluated.
    const sent = ['listen artwork', 'listen view', 'invoke artwork', 'invoke view', 'fonts']
    expect(p.log).toEqual(sent)
    await settle()
    fonts.resolve()
    await vi.advanceTimersByTimeAsync(FONT_WAIT)
    expect(p.log, 'each once').toEqual(sent)
    expect(container.childElementCount).toBe(0)
    p.stop()
  })

  // Each case: what happens, in order; the page mounts once, on the step marked, and its
  // first render already shows the view.
  const cases: {
    name: string
    steps: ('view' | 'view answer' | 'fonts' | 'fonts fail' | 'wait')[]
    mountsAt: number
  }[] = [
    { name: 'view first, fonts then', steps: ['view', 'fonts'], mountsAt: 1 },
    { name: 'fonts first, view then', steps: ['fonts', 'view'], mountsAt: 1 },
    { name: 'the view as an answer', steps: ['fonts', 'view answer'], mountsAt: 1 },
    { name: 'fonts that fail', steps: ['view', 'fonts fail'], mountsAt: 1 },
    { name: 'fonts that never settle', steps: ['view', 'wait'], mountsAt: 1 },
    { name: 'fonts but no view yet', steps: ['fonts', 'wait'], mountsAt: -1 },
  ]
  it.each(cases)('mounts once the view is there and the fonts are settled: $name', async (c) => {
    const fonts = deferred()
    const p = start(fonts.promise)
    await settle()
    for (const [i, step] of c.steps.entries()) {
      if (step === 'view') p.emit('view', signIn)
      if (step === 'view answer') p.answer('view', signIn)
      if (step === 'fonts') fonts.resolve()
      if (step === 'fonts fail') fonts.reject(new Error('NetworkError'))
      if (step === 'wait') await vi.advanceTimersByTimeAsync(FONT_WAIT)
      await settle()
      const mounted = p.log.includes('mount')
      expect(mounted, `after step ${i} (${step})`).toBe(c.mountsAt >= 0 && i >= c.mountsAt)
      // Rendered within the step that mounted it, with the view: never an empty first pass.
      expect(screen()).toBe(mounted ? 'signIn' : null)
    }
    expect(p.log.filter((entry) => entry === 'mount').length).toBe(c.mountsAt >= 0 ? 1 : 0)
    p.stop()
  })

  it('mounts at once when the start was ready before the screens were evaluated', async () => {
    const fake = fakeShell()
    const page = beginPage(fake.shell, { addFonts: () => Promise.resolve(), fontWait: FONT_WAIT })
    await settle()
    fake.emit('view', signIn)
    await settle()
    let mounts = 0
    mountShell(page, () => {
      mounts++
      const root = createRoot(container)
      roots.push(root)
      return root
    })
    expect(mounts).toBe(1)
    expect(screen()).toBe('signIn')
    page.stop()
  })

  it('shows later views in the same root', async () => {
    const p = start(Promise.resolve())
    await settle()
    p.emit('view', signIn)
    await settle()
    expect(screen()).toBe('signIn')
    act(() => p.emit('view', list as View))
    expect(screen()).toBe('list')
    expect(p.log.filter((entry) => entry === 'mount').length).toBe(1)
    p.stop()
  })
})

describe('the page fonts', () => {
  it.each([
    { url: 'data:font/woff2;base64,AAEC/w==', bytes: [0, 1, 2, 255] },
    { url: 'data:application/octet-stream;base64,', bytes: [] },
    { url: 'data:font/woff2,plain', bytes: null },
    { url: 'font.woff2', bytes: null },
    { url: 'data:font/woff2;base64,!!!', bytes: null },
  ])('reads the bytes of $url', ({ url, bytes }) => {
    if (bytes === null) expect(() => dataUrlBytes(url)).toThrow()
    else expect([...new Uint8Array(dataUrlBytes(url))]).toEqual(bytes)
  })

  it('reads the same bytes with the native base64 decoder as without it', () => {
    const url = `data:font/woff2;base64,${Buffer.from([0, 1, 2, 255, 254, 128, 10]).toString('base64')}`
    const without = [...new Uint8Array(dataUrlBytes(url))]
    const native = vi.fn((text: string) => new Uint8Array(Buffer.from(text, 'base64')))
    Object.assign(Uint8Array, { fromBase64: native })
    try {
      expect([...new Uint8Array(dataUrlBytes(url))]).toEqual(without)
      expect(native).toHaveBeenCalledTimes(1)
      expect(() => dataUrlBytes('data:font/woff2,plain')).toThrow()
    } finally {
      delete (Uint8Array as { fromBase64?: unknown }).fromBase64
    }
    expect(without).toEqual([0, 1, 2, 255, 254, 128, 10])
  })

  /// A document font set and a FontFace that record what the page adds; `fail` names the
  /// weight whose face cannot be read.
  function fakeFonts(fail: string | null) {
    const added: { family: string; weight: string; size: number }[] = []
    class FakeFace {
      loaded: Promise<unknown>
      constructor(family: string, data: ArrayBuffer, descriptors: { weight: string }) {
        added.push({ family, weight: descriptors.weight, size: data.byteLength })
        this.loaded = descriptors.weight === fail ? Promise.reject(new Error('bad font')) : Promise.resolve(this)
      }
    }
    vi.stubGlobal('FontFace', FakeFace)
    Object.defineProperty(document, 'fonts', { value: { add: vi.fn() }, configurable: true })
    return added
  }
  afterEach(() => {
    vi.unstubAllGlobals()
    delete (document as { fonts?: unknown }).fonts
  })

  const sources = [
    { family: 'Poppins', weight: '400', dataUrl: 'data:font/woff2;base64,AAEC' },
    { family: 'Poppins', weight: '600', dataUrl: 'data:font/woff2;base64,AAECAw==' },
  ]

  it('settles at once where the document cannot load fonts', async () => {
    await expect(addFontFaces(sources)).resolves.toBeUndefined()
  })

  it('adds every face with its bytes and settles once all are loaded', async () => {
    const added = fakeFonts(null)
    await expect(addFontFaces(sources)).resolves.toHaveLength(2)
    expect(added).toEqual([
      { family: 'Poppins', weight: '400', size: 3 },
      { family: 'Poppins', weight: '600', size: 4 },
    ])
    expect(document.fonts.add).toHaveBeenCalledTimes(2)
  })

  it('fails when a face cannot be read, rather than throwing', async () => {
    fakeFonts('600')
    await expect(addFontFaces(sources)).rejects.toThrow('bad font')
    fakeFonts(null)
    await expect(addFontFaces([{ family: 'Poppins', weight: '400', dataUrl: 'font.woff2' }])).rejects.toThrow(
      'not a base64 data URL',
    )
  })
})

// A weak reference (the page's TypeScript library predates the type).
const WeakReference = (
  globalThis as unknown as { WeakRef: new <T extends object>(target: T) => { deref(): T | undefined } }
).WeakRef

// What the page holds of a long account's list once a short one has replaced it: React keeps the
// tree of the render before the current one, with that render's view, until it renders again.
describe('a long list that gives way to a short one', () => {
  it('is not held by the page once the short one is shown', async () => {
    setFlagsFromString('--expose-gc')
    const gc = runInNewContext('gc') as () => void
    const p = start(Promise.resolve())
    await settle()
    p.emit('view', list)
    await vi.advanceTimersByTimeAsync(FONT_WAIT)
    expect(screen()).toBe('list')
    let long: View | null = structuredClone(list)
    const row = long.transfers[0]
    long.transfers = Array.from({ length: VIRTUAL_FROM * 2 }, (_, i) => ({ ...row, id: `long-${i}` }))
    const held = new WeakReference(long)
    p.emit('view', long)
    await settle()
    expect(container.querySelector('[data-virtual-list]'), 'the long list is shown').not.toBeNull()
    p.emit('view', list)
    await settle()
    expect(container.querySelector('[data-virtual-list]'), 'the short list is shown').toBeNull()
    long = null
    // Weak references hold their target until the task that made them has ended.
    vi.useRealTimers()
    await new Promise((resolve) => setTimeout(resolve, 0))
    gc()
    expect(held.deref(), 'the long view is still reachable').toBeUndefined()
    p.stop()
  })
})
