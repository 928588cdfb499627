import { describe, expect, it, vi } from 'vitest'
import type { Handler, ShellInterface } from '../src/bridge'
import { VIRTUAL_FROM } from '../src/components/VirtualList'
import { beginPage } from '../src/page_start'
import { dialogsPart, part, partsMissing, partsNeeded, type Part } from '../src/parts'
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
    // The test set-up loaded it, from the module the page's build splits off.
    expect(typeof (await dialogsPart.load()).Dialogs).toBe('object')
  })
})

describe('the parts a view needs', () => {
  const signIn = sample('signIn')
  const cases: { name: string; view: View; needs: Part<unknown>[] }[] = [
    { name: 'the sign-in screen', view: signIn, needs: [] },
    { name: 'a short list', view: listOf(3), needs: [] },
    // The virtualiser is in the page's script: a signed-in start's long list waits for nothing.
    { name: 'a long list', view: listOf(VIRTUAL_FROM), needs: [] },
    { name: 'a question to remove a transfer', view: sample('listConfirm'), needs: [dialogsPart] },
    { name: 'a question to abandon an upload', view: sample('authorizationConfirmAbandon'), needs: [dialogsPart] },
    { name: 'a question over a long list', view: { ...listOf(VIRTUAL_FROM), confirmRemove: 'row-1' }, needs: [dialogsPart] },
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

/// A list view of `count` rows that asks whether to remove its second row.
function asking(count: number): View {
  return { ...listOf(count), confirmRemove: 'row-1' }
}

/// Begins the page with `dialogs` as its dialogs' part and records every view shown, by the
/// name of its screen, its number of transfers and whether it asks.
function startWith(dialogs: Part<unknown>) {
  const fake = fakeShell()
  const partsFor = (view: View) =>
    partsNeeded(view)
      .map((p) => (p === dialogsPart ? dialogs : p))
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
  it('at once when it needs no part that is missing, a long list included', async () => {
    const p = startWith(heldPart().part)
    p.emit(listOf(2))
    expect(p.shown).toEqual(['list 2'])
    p.emit(listOf(VIRTUAL_FROM + 50))
    expect(p.shown).toEqual(['list 2', `list ${VIRTUAL_FROM + 50}`])
    await vi.waitFor(() => expect(p.rendered()).toBe(1))
    p.page.stop()
  })

  it('that needs a missing part once the part is loaded, and the views after it in order', async () => {
    const dialogs = heldPart()
    const p = startWith(dialogs.part)
    await Promise.resolve()
    p.emit(asking(2))
    p.emit(listOf(VIRTUAL_FROM))
    p.emit(asking(3))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(p.shown, 'nothing before the question').toEqual([])
    expect(p.rendered(), 'the first render waits for the part too').toBe(0)
    dialogs.resolve('dialogs')
    await vi.waitFor(() => expect(p.shown.length).toBe(3))
    expect(p.shown).toEqual(['list 2 asking', `list ${VIRTUAL_FROM}`, 'list 3 asking'])
    await vi.waitFor(() => expect(p.rendered()).toBe(1))
    // With nothing waiting any more, a view is shown within its event again.
    p.emit(listOf(4))
    expect(p.shown.at(-1)).toBe('list 4')
    p.page.stop()
  })

  it('that needs a part which fails to load, all the same and in order', async () => {
    const dialogs = heldPart()
    const p = startWith(dialogs.part)
    p.emit(asking(2))
    p.emit(listOf(1))
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(p.shown).toEqual([])
    dialogs.reject(new Error('not found'))
    await vi.waitFor(() => expect(p.shown).toEqual(['list 2 asking', 'list 1']))
    p.page.stop()
  })
})
