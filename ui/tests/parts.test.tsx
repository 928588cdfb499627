import { cleanup, render } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { makeCommands, type Handler, type ShellInterface } from '../src/bridge'
import { App } from '../src/components/App'
import { beginPage } from '../src/page_start'
import {
  dialogsPart,
  part,
  partsMissing,
  partsNeeded,
  screensPart,
  VIRTUAL_FROM,
  virtualizerPart,
  type Part,
} from '../src/parts'
import { sampleNamed } from '../src/samples'
import type { TransferRow, View } from '../src/view'
import { deferred } from './deferred'

const sample = (name: string) => structuredClone(sampleNamed(name).view) as View

/// A list view of `count` transfer rows, made from the sample list's first row.
function listOf(count: number): View {
  const view = sample('listConfirm')
  const row = view.transfers[0]
  view.confirmRemove = null
  view.authorizations = []
  view.transfers = Array.from({ length: count }, (_, i): TransferRow => ({ ...row, id: `row-${i}` }))
  return view
}

describe('a later part of the page', () => {
  it('is imported once however often it is asked for, and known once loaded', async () => {
    const module = deferred<{ name: string }>()
    const importer = vi.fn(() => module.promise)
    const p = part(importer)
    const first = p.load()
    const second = p.load()
    expect(importer).toHaveBeenCalledTimes(1)
    expect(p.current()).toBeNull()
    module.resolve({ name: 'dialogs' })
    expect(await first).toEqual({ name: 'dialogs' })
    expect(await second).toBe(await first)
    expect(p.current()).toEqual({ name: 'dialogs' })
    await p.load()
    expect(importer).toHaveBeenCalledTimes(1)
  })

  it('is imported again after a failed load', async () => {
    const importer = vi
      .fn<() => Promise<string>>()
      .mockRejectedValueOnce(new Error('not found'))
      .mockResolvedValueOnce('loaded')
    const p = part(importer)
    await expect(p.load()).rejects.toThrow('not found')
    expect(p.current()).toBeNull()
    expect(await p.load()).toBe('loaded')
    expect(p.current()).toBe('loaded')
    expect(importer).toHaveBeenCalledTimes(2)
  })

  it('holds what the screens use from it', async () => {
    // The test set-up loaded them, from the modules the page's build splits off.
    expect(Object.keys(await screensPart.load()).sort()).toEqual([
      'AccountCardView',
      'ArrivalCardView',
      'AuthorizationCardView',
      'FolderCardView',
      'ListScreen',
      'RefusedCardView',
      'TransferCardView',
    ])
    expect(typeof (await dialogsPart.load()).Dialogs).toBe('object')
    expect(typeof (await virtualizerPart.load()).useVirtualizer).toBe('function')
  })
})

describe('the parts a view needs', () => {
  const signIn = sample('signIn')
  const cases: { name: string; view: View; needs: Part<unknown>[] }[] = [
    { name: 'the sign-in screen', view: signIn, needs: [] },
    { name: 'the sign-in screen asking for its code', view: sample('signInCode'), needs: [] },
    { name: 'a screen with an empty card', view: { ...sample('transfer'), screen: 'delivery', card: { kind: 'empty' } }, needs: [] },
    { name: 'an empty list', view: listOf(0), needs: [screensPart] },
    { name: 'a short list', view: listOf(3), needs: [screensPart] },
    { name: 'a list one entry short of the long list', view: listOf(VIRTUAL_FROM - 1), needs: [screensPart] },
    { name: 'a long list', view: listOf(VIRTUAL_FROM), needs: [screensPart, virtualizerPart] },
    {
      name: 'a long list counting its authorizations',
      view: { ...listOf(VIRTUAL_FROM - 1), authorizations: sample('listAuthorizations').authorizations.slice(0, 1) },
      needs: [screensPart, virtualizerPart],
    },
    {
      name: 'rows that are not on the list screen',
      view: { ...listOf(VIRTUAL_FROM), screen: 'signIn', card: signIn.card },
      needs: [],
    },
    { name: 'the account screen', view: sample('account'), needs: [screensPart] },
    { name: 'an authorization', view: sample('authorization'), needs: [screensPart] },
    { name: 'a folder to choose', view: sample('folderEmpty'), needs: [screensPart] },
    { name: 'a transfer', view: sample('transfer'), needs: [screensPart] },
    { name: 'an arrival', view: sample('arrival'), needs: [screensPart] },
    { name: 'a refused delivery', view: sample('refusedArrival'), needs: [screensPart] },
    { name: 'a question to remove a transfer', view: sample('listConfirm'), needs: [screensPart, dialogsPart] },
    {
      name: 'a question to abandon an upload',
      view: sample('authorizationConfirmAbandon'),
      needs: [screensPart, dialogsPart],
    },
    {
      name: 'a question over a long list',
      view: { ...listOf(VIRTUAL_FROM), confirmRemove: 'row-1' },
      needs: [screensPart, dialogsPart, virtualizerPart],
    },
  ]
  it.each(cases)('$name', ({ view, needs }) => {
    expect(partsNeeded(view)).toEqual(needs)
    // Loaded by the test set-up, so none is missing.
    expect(partsMissing(view)).toEqual([])
  })
})

/// A shell whose "view" events the test sends; it never answers a command.
function fakeShell() {
  const handlers = new Map<string, Handler>()
  const shell: ShellInterface = {
    listen(event, handler) {
      handlers.set(event, handler)
      return Promise.resolve(() => undefined)
    },
    unlisten: vi.fn(),
    invoke: () => new Promise(() => undefined),
  }
  return { shell, emit: (view: View) => handlers.get('view')!(view) }
}

/// A part whose load the test settles.
function heldPart() {
  const module = deferred<string>()
  return { part: part(() => module.promise), ...module }
}

interface TestParts {
  screens?: Part<unknown>
  dialogs?: Part<unknown>
  virtualizer?: Part<unknown>
}

/// Begins the page with the test's parts in place of the page's own (a part the test does not
/// give counts as loaded) and records every view shown, by the name of its screen, its number
/// of transfers and its question.
function startWith(parts: TestParts) {
  const fake = fakeShell()
  const standIn = new Map<Part<unknown>, Part<unknown> | undefined>([
    [screensPart, parts.screens],
    [dialogsPart, parts.dialogs],
    [virtualizerPart, parts.virtualizer],
  ])
  const partsFor = (view: View) =>
    partsNeeded(view)
      .map((p) => standIn.get(p))
      .filter((p): p is Part<unknown> => p !== undefined && p.current() === null)
  const page = beginPage(fake.shell, { addFonts: () => Promise.resolve(), fontWait: 1000, partsFor })
  const shown: string[] = []
  page.store.subscribe(() => {
    const view = page.store.current()!.view
    shown.push(`${view.screen} ${view.transfers.length}${view.confirmRemove ? ' asking' : ''}`)
  })
  let rendered = 0
  page.whenReady(() => rendered++)
  return { ...fake, page, shown, rendered: () => rendered }
}

describe('the page shows a view', () => {
  it('at once when it needs no part that is missing', () => {
    const p = startWith({ screens: heldPart().part, dialogs: heldPart().part, virtualizer: heldPart().part })
    p.emit(sample('signIn'))
    expect(p.shown).toEqual(['signIn 0'])
    p.page.stop()
  })

  it('of a list at once once the screens are loaded', () => {
    const p = startWith({ dialogs: heldPart().part, virtualizer: heldPart().part })
    p.emit(listOf(2))
    expect(p.shown).toEqual(['list 2'])
    p.page.stop()
  })

  it('that needs a missing part once the part is loaded, and the views after it in order', async () => {
    const virtualizer = heldPart()
    const p = startWith({ dialogs: heldPart().part, virtualizer: virtualizer.part })
    await Promise.resolve()
    p.emit(listOf(VIRTUAL_FROM))
    p.emit(listOf(3))
    p.emit(listOf(VIRTUAL_FROM + 1))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(p.shown, 'nothing before the long list').toEqual([])
    expect(p.rendered(), 'the first render waits for the part too').toBe(0)
    virtualizer.resolve('virtualizer')
    await vi.waitFor(() => expect(p.shown.length).toBe(3))
    expect(p.shown).toEqual([`list ${VIRTUAL_FROM}`, 'list 3', `list ${VIRTUAL_FROM + 1}`])
    await vi.waitFor(() => expect(p.rendered()).toBe(1))
    // With nothing waiting any more, a view is shown within its event again.
    p.emit(listOf(4))
    expect(p.shown.at(-1)).toBe('list 4')
    p.page.stop()
  })

  it('that needs a part which fails to load, all the same and in order', async () => {
    const dialogs = heldPart()
    const p = startWith({ dialogs: dialogs.part, virtualizer: heldPart().part })
    const asking = listOf(2)
    asking.confirmRemove = 'row-1'
    p.emit(asking)
    p.emit(listOf(1))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(p.shown).toEqual([])
    dialogs.reject(new Error('not found'))
    await vi.waitFor(() => expect(p.shown).toEqual(['list 2 asking', 'list 1']))
    p.page.stop()
  })

  it('of a signed-in start once the screens are loaded, the first render with it, and a sign-in after it in order', async () => {
    const screens = heldPart()
    const virtualizer = heldPart()
    const p = startWith({ screens: screens.part, dialogs: heldPart().part, virtualizer: virtualizer.part })
    p.emit(listOf(VIRTUAL_FROM))
    p.emit(sample('signIn'))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(p.shown).toEqual([])
    expect(p.rendered()).toBe(0)
    screens.resolve('screens')
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(p.shown, 'the long list still waits for its virtualiser').toEqual([])
    virtualizer.resolve('virtualizer')
    await vi.waitFor(() => expect(p.shown).toEqual([`list ${VIRTUAL_FROM}`, 'signIn 0']))
    await vi.waitFor(() => expect(p.rendered()).toBe(1))
    p.page.stop()
  })

  it('whose screens failed to load all the same, and loads them again for the next view that needs them', async () => {
    let attempt = 0
    const loads = [deferred<string>(), deferred<string>()]
    const screens = part(() => loads[attempt++].promise)
    const p = startWith({ screens })
    p.emit(sample('account'))
    loads[0].reject(new Error('not found'))
    await vi.waitFor(() => expect(p.shown).toEqual(['account 0']))
    await vi.waitFor(() => expect(p.rendered()).toBe(1))
    p.emit(listOf(1))
    expect(attempt).toBe(2)
    expect(p.shown).toEqual(['account 0'])
    loads[1].resolve('screens')
    await vi.waitFor(() => expect(p.shown).toEqual(['account 0', 'list 1']))
    expect(screens.current()).toBe('screens')
    p.page.stop()
  })
})

describe('a screen whose part is not loaded', () => {
  // The content of the main column: its scrolled area's last child.
  const content = (container: HTMLElement) =>
    container.querySelector('[data-main-scroll]')!.lastElementChild as HTMLElement
  const cases = ['list', 'account', 'transfer', 'authorization'].map((name) => ({ name }))
  it.each(cases)('$name: the frame without its content, the content once loaded', ({ name }) => {
    const { view, images } = sampleNamed(name)
    const app = () => <App view={view} images={images} commands={makeCommands(async () => null)} />
    const missing = vi.spyOn(screensPart, 'current').mockReturnValue(null)
    try {
      const { container } = render(app())
      expect(container.querySelector('main')!.dataset.screen).toBe(view.screen)
      expect(container.querySelector('aside')).not.toBeNull()
      expect(content(container).childElementCount).toBe(0)
      cleanup()
    } finally {
      missing.mockRestore()
    }
    const { container } = render(app())
    expect(content(container).childElementCount).toBeGreaterThan(0)
  })
})
