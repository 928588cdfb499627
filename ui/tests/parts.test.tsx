import { describe, expect, it, vi } from 'vitest'
import type { Handler, ShellInterface } from '../src/bridge'
import { beginPage } from '../src/page_start'
import { dialogsPart, part, partsMissing, partsNeeded, VIRTUAL_FROM, virtualizerPart, type Part } from '../src/parts'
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
    expect(typeof (await dialogsPart.load()).Dialogs).toBe('object')
    expect(typeof (await virtualizerPart.load()).useVirtualizer).toBe('function')
  })
})

describe('the parts a view needs', () => {
  const signIn = sample('signIn')
  const cases: { name: string; view: View; needs: Part<unknown>[] }[] = [
    { name: 'the sign-in screen', view: signIn, needs: [] },
    { name: 'a short list', view: listOf(3), needs: [] },
    { name: 'a list one entry short of the long list', view: listOf(VIRTUAL_FROM - 1), needs: [] },
    { name: 'a long list', view: listOf(VIRTUAL_FROM), needs: [virtualizerPart] },
    {
      name: 'a long list counting its authorizations',
      view: { ...listOf(VIRTUAL_FROM - 1), authorizations: sample('listAuthorizations').authorizations.slice(0, 1) },
      needs: [virtualizerPart],
    },
    { name: 'rows that are not on the list screen', view: { ...listOf(VIRTUAL_FROM), screen: 'signIn' }, needs: [] },
    { name: 'a question to remove a transfer', view: sample('listConfirm'), needs: [dialogsPart] },
    { name: 'a question to abandon an upload', view: sample('authorizationConfirmAbandon'), needs: [dialogsPart] },
    {
      name: 'a question over a long list',
      view: { ...listOf(VIRTUAL_FROM), confirmRemove: 'row-1' },
      needs: [dialogsPart, virtualizerPart],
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

/// Begins the page with `dialogs` and `virtualizer` as its parts and records every view
/// shown, by the name of its screen and its number of transfers.
function startWith(dialogs: Part<unknown>, virtualizer: Part<unknown>) {
  const fake = fakeShell()
  const partsFor = (view: View) =>
    partsNeeded(view)
      .map((p) => (p === dialogsPart ? dialogs : virtualizer))
      .filter((p) => p.current() === null)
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
    const dialogs = heldPart()
    const p = startWith(dialogs.part, heldPart().part)
    p.emit(listOf(2))
    expect(p.shown).toEqual(['list 2'])
    p.page.stop()
  })

  it('that needs a missing part once the part is loaded, and the views after it in order', async () => {
    const virtualizer = heldPart()
    const p = startWith(heldPart().part, virtualizer.part)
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
    const p = startWith(dialogs.part, heldPart().part)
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
})
