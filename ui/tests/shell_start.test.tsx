import { act } from '@testing-library/react'
import { createRoot, type Root } from 'react-dom/client'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Handler, ShellInterface } from '../src/bridge'
import { sampleNamed } from '../src/samples'
import { beginPage, loadFonts } from '../src/page_start'
import { mountShell } from '../src/shell_start'
import type { View } from '../src/view'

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

function deferred() {
  let resolve!: () => void
  let reject!: (error: Error) => void
  const promise = new Promise<void>((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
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
  const page = beginPage(fake.shell, { fonts, fontWait: FONT_WAIT })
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
  it('listens and asks for the view and artwork before anything is rendered', async () => {
    const fonts = deferred()
    const p = start(fonts.promise)
    await settle()
    expect(p.log).toEqual(['listen artwork', 'listen view', 'invoke artwork', 'invoke view'])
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
    const page = beginPage(fake.shell, { fonts: Promise.resolve(), fontWait: FONT_WAIT })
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

describe('loading the page fonts', () => {
  const fontsOf = (load: (font: string) => Promise<unknown>) => {
    Object.defineProperty(document, 'fonts', { value: { load }, configurable: true })
  }
  afterEach(() => {
    delete (document as { fonts?: unknown }).fonts
  })

  it('settles at once where the document cannot load fonts', async () => {
    await expect(loadFonts(['400 1em Poppins'])).resolves.toBeUndefined()
  })

  it('asks for every face, and fails when one does', async () => {
    const asked: string[] = []
    fontsOf((font) => {
      asked.push(font)
      return font.startsWith('600') ? Promise.reject(new Error('NetworkError')) : Promise.resolve([])
    })
    await expect(loadFonts(['400 1em Poppins', '600 1em Poppins'])).rejects.toThrow('NetworkError')
    expect(asked).toEqual(['400 1em Poppins', '600 1em Poppins'])
  })

  it('fails, rather than throws, when the document refuses a font description', async () => {
    fontsOf(() => {
      throw new SyntaxError('not a font')
    })
    await expect(loadFonts(['nonsense'])).rejects.toThrow('not a font')
  })
})
