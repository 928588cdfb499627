// The program's page interface (src/main/resources/page_interface.js), run as the web view
// runs it before the page: events arrive as JSON text, a View after the first as its changes
// against the one before, which the interface builds back into the whole View.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { describe, expect, it } from 'vitest'
import type { ShellInterface } from '../src/bridge'
import { startProtocol } from '../src/protocol'
import { sampleNamed } from '../src/samples'
import type { TransferRow, View } from '../src/view'

type Deliver = (event: string, text: string, number: number, base: number) => unknown
type Installed = ShellInterface & { __deliver: Deliver }

const SOURCE = readFileSync(resolve(__dirname, '../../src/main/resources/page_interface.js'), 'utf8')

function install(page: { __REELHAUL__?: Installed; webkit?: unknown } = {}): Installed {
  const quiet = { error: () => undefined }
  new Function('window', 'console', SOURCE)(page, quiet)
  return page.__REELHAUL__!
}

async function listening(shell: Installed, event = 'view'): Promise<unknown[]> {
  const seen: unknown[] = []
  await shell.listen(event, (payload) => seen.push(payload))
  return seen
}

const BASE: View = sampleNamed('list').view
const ROWS: TransferRow[] = BASE.transfers
const CHANGED: TransferRow = { ...ROWS[1], title: 'Les Étoiles du Nord' }
const WHOLE = JSON.stringify(BASE)

// Changes as the program writes them: the View with its listed arrays null, and how to build them.
function changes(view: View, lists: Record<string, unknown[]>): string {
  const shown: Record<string, unknown> = { ...view }
  for (const key of Object.keys(lists)) shown[key] = null
  return JSON.stringify({ view: shown, lists })
}

describe('the page interface builds a View back from its changes', () => {
  const cases: { name: string; next: View; lists: Record<string, unknown[]> }[] = [
    {
      name: 'one row changed',
      next: { ...BASE, transfers: [ROWS[0], CHANGED, ...ROWS.slice(2)] },
      lists: { transfers: [[0, 1], { add: [CHANGED] }, [2, ROWS.length - 2]], summary: [[0, BASE.summary.length]] },
    },
    {
      name: 'rows reordered and one removed',
      next: { ...BASE, transfers: [ROWS[2], ROWS[0]], screen: 'list', listNotice: { tone: 'info', text: 'x' } },
      lists: { transfers: [[2, 1], [0, 1]] },
    },
    {
      name: 'a row inserted first, the same row twice',
      next: { ...BASE, transfers: [CHANGED, ROWS[0], ROWS[0]] },
      lists: { transfers: [{ add: [CHANGED] }, [0, 1], [0, 1]] },
    },
    { name: 'list emptied', next: { ...BASE, transfers: [] }, lists: { transfers: [] } },
  ]

  for (const c of cases) {
    it(c.name, async () => {
      const shell = install()
      const seen = await listening(shell)
      expect(shell.__deliver('view', WHOLE, 1, -1)).toBe(true)
      expect(shell.__deliver('view', changes(c.next, c.lists), 2, 1)).toBe(true)
      expect(seen).toHaveLength(2)
      const [first, second] = seen as View[]
      // The same View, members in the same order.
      expect(JSON.stringify(second)).toBe(JSON.stringify(c.next))
      // Rows taken from the View before are the very same objects, so memoised rows skip.
      for (const row of second.transfers) {
        const before = first.transfers.find((r) => r.id === row.id && JSON.stringify(r) === JSON.stringify(row))
        if (before) expect(row).toBe(before)
        else expect(row).toEqual(CHANGED)
      }
    })
  }
})

describe('changes that do not fit are refused, and the program sends the View whole', () => {
  it('refuses changes against a View it does not hold', async () => {
    const shell = install()
    const seen = await listening(shell)
    const next = { ...BASE, transfers: ROWS.slice(1) }
    expect(shell.__deliver('view', changes(next, { transfers: [[1, ROWS.length - 1]] }), 2, 1)).toBe(false)
    expect(shell.__deliver('view', WHOLE, 3, -1)).toBe(true)
    expect(shell.__deliver('view', changes(next, { transfers: [[1, ROWS.length - 1]] }), 5, 4)).toBe(false)
    expect(seen).toEqual([BASE])
  })

  const broken: { name: string; text: string }[] = [
    { name: 'beyond the list', text: changes(BASE, { transfers: [[1, ROWS.length]] }) },
    { name: 'negative index', text: changes(BASE, { transfers: [[-1, 1]] }) },
    { name: 'not a whole number', text: changes(BASE, { transfers: [[0.5, 1]] }) },
    { name: 'unknown operation', text: changes(BASE, { transfers: ['row'] }) },
    { name: 'a list the View before did not have', text: changes(BASE, { missing: [] }) },
    { name: 'no view', text: JSON.stringify({ lists: {} }) },
    { name: 'not JSON', text: '{"view":' },
  ]
  for (const b of broken) {
    it(`refuses ${b.name}, then takes nothing until a whole View`, async () => {
      const shell = install()
      const seen = await listening(shell)
      shell.__deliver('view', WHOLE, 1, -1)
      expect(shell.__deliver('view', b.text, 2, 1)).toBe(false)
      // What it held is no base any more: changes against it are refused too.
      expect(shell.__deliver('view', changes(BASE, { transfers: [[0, 1]] }), 3, 1)).toBe(false)
      expect(seen).toHaveLength(1)
      expect(shell.__deliver('view', WHOLE, 4, -1)).toBe(true)
      expect(shell.__deliver('view', changes(BASE, { transfers: [[0, ROWS.length]] }), 5, 4)).toBe(true)
      expect(seen).toHaveLength(3)
    })
  }

  it('takes changes against a whole View whose text it skipped as already shown', async () => {
    const shell = install()
    const seen = await listening(shell)
    shell.__deliver('view', WHOLE, 1, -1)
    expect(shell.__deliver('view', WHOLE, 2, -1)).toBe(true)
    expect(seen).toHaveLength(1)
    expect(shell.__deliver('view', changes(BASE, { transfers: [[0, 1]] }), 3, 2)).toBe(true)
    expect((seen[1] as View).transfers).toEqual([ROWS[0]])
  })

  it('parses again a whole text equal to one shown before a View that came as changes', async () => {
    const shell = install()
    const seen = await listening(shell)
    shell.__deliver('view', WHOLE, 1, -1)
    shell.__deliver('view', changes(BASE, { transfers: [] }), 2, 1)
    shell.__deliver('view', WHOLE, 3, -1)
    expect(seen.map((v) => (v as View).transfers.length)).toEqual([ROWS.length, 0, ROWS.length])
  })

  it('keeps each event to its own run, and an event without a number as before', async () => {
    const shell = install()
    const views = await listening(shell, 'view')
    const pings = await listening(shell, 'ping')
    shell.__deliver('view', WHOLE, 1, -1)
    expect(shell.__deliver('ping', '{"n":1}', 0, -1)).toBe(true)
    expect(shell.__deliver('ping', '{"n":1}', 0, -1)).toBe(true)
    expect(shell.__deliver('ping', changes(BASE, {}), 2, 1)).toBe(false)
    expect(pings).toEqual([{ n: 1 }])
    expect(views).toHaveLength(1)
  })
})

describe('the page start through the page interface', () => {
  it('has its listeners in place when its commands leave, so an event delivered before any answer is shown', async () => {
    const sent: string[] = []
    const answers: ((value: unknown) => void)[] = []
    const channel = {
      postMessage: (message: { command: string }) => {
        sent.push(message.command)
        return new Promise((resolve) => answers.push(resolve))
      },
    }
    const shell = install({ webkit: { messageHandlers: { reelhaul: channel } } })
    const shown: string[] = []
    startProtocol(shell, (view) => shown.push(view.texts.title))
    // Both commands left within the call; the program's View event arrives before the
    // listeners' promises have settled, then the (older) answers.
    expect(sent).toEqual(['artwork', 'view'])
    shell.__deliver('view', WHOLE, 1, -1)
    for (const answer of answers) answer(null)
    await new Promise((done) => setTimeout(done, 0))
    expect(shown).toEqual([BASE.texts.title])
  })
})
