// The program's page interface (src/main/resources/page_interface.js), run as the web view
// runs it before the page: events arrive as JSON text, a View after the first as its changes
// against the one before, which the interface builds back into the whole View.
import { readFileSync } from 'node:fs'
import { resolve } from 'node:path'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ShellInterface } from '../src/bridge'
import { startProtocol } from '../src/protocol'
import { sampleNamed } from '../src/samples'
import type { TransferRow, View } from '../src/view'

type Deliver = (event: string, text: string, number: number, base: number, held?: number, pieces?: number) => unknown
type Piece = (event: string, text: string, held: number, index: number) => Promise<unknown>
type Installed = ShellInterface & { __deliver: Deliver; __piece: Piece }

const SOURCE = readFileSync(resolve(__dirname, '../../src/main/resources/page_interface.js'), 'utf8')

interface Page {
  __REELHAUL__?: Installed
  webkit?: { messageHandlers: { reelhaul: { postMessage: (message: unknown) => Promise<unknown> } } }
  requestAnimationFrame?: (callback: () => void) => void
}

function install(page: Page = {}): Installed {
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
    {
      name: 'a row removed from the middle, one added at the end',
      next: { ...BASE, transfers: [ROWS[0], ...ROWS.slice(2), CHANGED] },
      lists: { transfers: [[0, 1], [2, ROWS.length - 2], { add: [CHANGED] }] },
    },
    {
      name: 'the first and last rows replaced where they stand',
      next: { ...BASE, transfers: [CHANGED, ...ROWS.slice(1, -1), CHANGED] },
      lists: { transfers: [{ add: [CHANGED] }, [1, ROWS.length - 2], { add: [CHANGED] }] },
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
      // The View before is left as it was.
      expect(JSON.stringify(first)).toBe(WHOLE)
      // Rows taken from the View before are the very same objects, so memoised rows skip.
      for (const row of second.transfers) {
        const before = first.transfers.find((r) => r.id === row.id && JSON.stringify(r) === JSON.stringify(row))
        if (before) expect(row).toBe(before)
        else expect(row).toEqual(CHANGED)
      }
    })
  }
})

describe('a list taken whole from the View before', () => {
  it('is that very list, while a list taken in part or grown is a new one', async () => {
    const shell = install()
    const seen = await listening(shell)
    expect(shell.__deliver('view', WHOLE, 1, -1)).toBe(true)
    const same = changes(BASE, { transfers: [[0, ROWS.length]], summary: [[0, BASE.summary.length]] })
    expect(shell.__deliver('view', same, 2, 1)).toBe(true)
    const shorter = { ...BASE, transfers: ROWS.slice(0, ROWS.length - 1) }
    expect(shell.__deliver('view', changes(shorter, { transfers: [[0, ROWS.length - 1]] }), 3, 2)).toBe(true)
    const longer = { ...BASE, transfers: [...ROWS, CHANGED] }
    expect(
      shell.__deliver('view', changes(longer, { transfers: [[0, ROWS.length - 1], { add: [ROWS[ROWS.length - 1], CHANGED] }] }), 4, 3),
    ).toBe(true)
    const [first, second, third, fourth] = seen as View[]
    expect(second.transfers).toBe(first.transfers)
    expect(second.summary).toBe(first.summary)
    expect(JSON.stringify(second)).toBe(JSON.stringify(BASE))
    expect(third.transfers).not.toBe(second.transfers)
    expect(JSON.stringify(third)).toBe(JSON.stringify(shorter))
    expect(fourth.transfers).not.toBe(third.transfers)
    expect(JSON.stringify(fourth)).toBe(JSON.stringify(longer))
    // The list kept whole is still the one the View before holds.
    expect(first.transfers).toHaveLength(ROWS.length)
  })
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
    { name: 'elements of a list the View before did not have', text: changes(BASE, { missing: [[0, 1]] }) },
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
      postMessage: (message: unknown) => {
        sent.push((message as { command: string }).command)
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

// A View of `count` rows whose JSON is far longer than the interface hands on in the task that
// delivers it.
function longView(count: number, title = 'Le Grand Voyage'): View {
  const transfers = Array.from({ length: count }, (_, i) => ({ ...ROWS[i % ROWS.length], id: `t${i}`, title }))
  return { ...BASE, transfers }
}

const LONG = longView(3000)
const LONG_TEXT = JSON.stringify(LONG)
const titles = (seen: unknown[]) => seen.map((v) => (v as View).transfers[0]?.title)

describe('a long whole View reaches the listeners in a later task, the newest first', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('is long enough to wait, while a short View is handed on at once', async () => {
    expect(LONG_TEXT.length).toBeGreaterThan(512 * 1024)
    const shell = install()
    const seen = await listening(shell)
    shell.__deliver('view', WHOLE, 1, -1)
    expect(seen).toEqual([BASE])
    shell.__deliver('view', LONG_TEXT, 2, -1)
    expect(seen).toHaveLength(1)
    vi.runAllTimers()
    expect(seen).toHaveLength(2)
    expect(seen[1]).toEqual(LONG)

    // The same long list arriving as changes against a short View: all its rows are new.
    shell.__deliver('view', WHOLE, 3, -1)
    vi.runAllTimers()
    expect(seen).toHaveLength(3)
    const added = changes(LONG, { transfers: [{ add: LONG.transfers }] })
    expect(shell.__deliver('view', added, 4, 3)).toBe(true)
    expect(seen).toHaveLength(3)
    vi.runAllTimers()
    expect(seen).toHaveLength(4)
    expect(JSON.stringify(seen[3])).toBe(LONG_TEXT)
  })

  const sequences: {
    name: string
    deliver: (shell: Installed) => void
    // What the listeners of "view" and "ping" see, in order, once the waiting is over.
    after: string[]
  }[] = [
    {
      name: 'changes against the waiting View replace it',
      deliver: (shell) => {
        shell.__deliver('view', LONG_TEXT, 1, -1)
        const next = { ...LONG, transfers: [CHANGED, ...LONG.transfers.slice(1)] }
        expect(shell.__deliver('view', changes(next, { transfers: [{ add: [CHANGED] }, [1, 2999]] }), 2, 1)).toBe(true)
      },
      after: ['view Les Étoiles du Nord'],
    },
    {
      name: 'a newer whole View replaces the waiting one, even a short one',
      deliver: (shell) => {
        shell.__deliver('view', LONG_TEXT, 1, -1)
        shell.__deliver('view', WHOLE, 2, -1)
      },
      after: [`view ${ROWS[0].title}`],
    },
    {
      name: 'a newer long View replaces the waiting one',
      deliver: (shell) => {
        shell.__deliver('view', LONG_TEXT, 1, -1)
        shell.__deliver('view', JSON.stringify(longView(3000, 'Sans Retour')), 2, -1)
      },
      after: ['view Sans Retour'],
    },
    {
      name: 'other events wait behind it and keep the order of their last deliveries',
      deliver: (shell) => {
        shell.__deliver('view', LONG_TEXT, 1, -1)
        shell.__deliver('ping', '{"n":1}', 0, -1)
        shell.__deliver('view', JSON.stringify(longView(3000, 'Sans Retour')), 2, -1)
        shell.__deliver('ping', '{"n":2}', 0, -1)
      },
      after: ['view Sans Retour', 'ping 2'],
    },
    {
      name: 'the same text again waits once',
      deliver: (shell) => {
        shell.__deliver('view', LONG_TEXT, 1, -1)
        shell.__deliver('view', LONG_TEXT, 2, -1)
        expect(shell.__deliver('view', changes(LONG, { transfers: [[0, 3000]] }), 3, 2)).toBe(true)
      },
      after: ['view Le Grand Voyage'],
    },
  ]

  for (const c of sequences) {
    it(c.name, async () => {
      const shell = install()
      const seen: string[] = []
      await shell.listen('view', (v) => seen.push(`view ${(v as View).transfers[0]?.title}`))
      await shell.listen('ping', (p) => seen.push(`ping ${(p as { n: number }).n}`))
      c.deliver(shell)
      expect(seen).toEqual([])
      vi.runAllTimers()
      expect(seen).toEqual(c.after)
      // Nothing is handed on twice.
      vi.runAllTimers()
      expect(seen).toEqual(c.after)
    })
  }

  it('waits for a frame and the task after it where the page has frames, for a timer where not', async () => {
    const frames: (() => void)[] = []
    const shell = install({ requestAnimationFrame: (callback) => void frames.push(callback) })
    const seen = await listening(shell)
    shell.__deliver('view', LONG_TEXT, 1, -1)
    vi.advanceTimersByTime(50)
    expect(seen).toHaveLength(0)
    expect(frames).toHaveLength(1)
    frames.shift()!()
    expect(seen).toHaveLength(0)
    vi.advanceTimersByTime(0)
    expect(seen).toHaveLength(1)
    vi.runAllTimers()
    expect(seen).toHaveLength(1)

    // A page that is not drawn gets no frame, and a timer hands the View on.
    shell.__deliver('view', JSON.stringify(longView(3000, 'Sans Retour')), 2, -1)
    vi.advanceTimersByTime(99)
    expect(seen).toHaveLength(1)
    vi.advanceTimersByTime(1)
    expect(titles(seen)).toEqual(['Le Grand Voyage', 'Sans Retour'])
  })

  it('hands what was delivered before a command answer on before the answer', async () => {
    const answers: ((answer: unknown) => void)[] = []
    const failures: ((reason: unknown) => void)[] = []
    const shell = install({
      webkit: {
        messageHandlers: {
          reelhaul: {
            postMessage: () =>
              new Promise((resolve, reject) => {
                answers.push(resolve)
                failures.push(reject)
              }),
          },
        },
      },
    })
    const order: string[] = []
    await shell.listen('view', (v) => order.push(`view ${(v as View).transfers[0]?.title}`))
    const answered = shell.invoke('view').then((a) => order.push(`answer ${a}`))
    const failed = shell.invoke('refresh').catch((e: Error) => order.push(`failure ${e.message}`))
    shell.__deliver('view', LONG_TEXT, 1, -1)
    answers[0]('first')
    await answered
    shell.__deliver('view', JSON.stringify(longView(3000, 'Sans Retour')), 2, -1)
    failures[1](new Error('offline'))
    await failed
    expect(order).toEqual(['view Le Grand Voyage', 'answer first', 'view Sans Retour', 'failure offline'])
    vi.runAllTimers()
    expect(order).toHaveLength(4)

    // The timer asked for a View that an answer handed on does not hand on a later one early.
    shell.__deliver('view', LONG_TEXT, 3, -1)
    const third = shell.invoke('view').then((a) => order.push(`answer ${a}`))
    answers[2]('third')
    await third
    vi.advanceTimersByTime(50)
    shell.__deliver('view', JSON.stringify(longView(3000, 'Sans Retour')), 4, -1)
    vi.advanceTimersByTime(50)
    expect(order.slice(4)).toEqual(['view Le Grand Voyage', 'answer third'])
    vi.advanceTimersByTime(50)
    expect(order.slice(6)).toEqual(['view Sans Retour'])
  })
})

// A long View's new rows come before its changes, held apart in pieces (the text of a JSON
// array's elements), one per frame of the page; the changes take them with {"held": n}.
describe('a long View whose rows come in pieces before it', () => {
  beforeEach(() => {
    vi.useFakeTimers()
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  const AGAINST_NOTHING = -2
  // The rows' text cut into pieces of `per` rows.
  const pieces = (rows: unknown[], per: number): string[] => {
    const out: string[] = []
    for (let i = 0; i < rows.length; i += per) out.push(rows.slice(i, i + per).map((r) => JSON.stringify(r)).join(','))
    return out
  }
  // Hands `texts` over as pieces of hand-over `held`, numbered from `from` in their order.
  const hand = (shell: Installed, texts: string[], held: number, event = 'view', from = 0) => {
    texts.forEach((text, i) => void shell.__piece(event, text, held, from + i))
  }

  it('builds the View from the pieces, as changes or whole, and lets the window draw between pieces', async () => {
    const frames: (() => void)[] = []
    const shell = install({ requestAnimationFrame: (callback) => void frames.push(callback) })
    const seen = await listening(shell)
    shell.__deliver('view', WHOLE, 1, -1)
    // Each piece is answered only once a frame has been drawn after it, and the task after it.
    let answered = false
    void shell.__piece('view', pieces(LONG.transfers, 1000)[0], 2, 0).then(() => (answered = true))
    await Promise.resolve()
    expect(answered).toBe(false)
    expect(frames).toHaveLength(1)
    frames.shift()!()
    vi.advanceTimersByTime(0)
    await Promise.resolve()
    expect(answered).toBe(true)
    hand(shell, pieces(LONG.transfers, 1000).slice(1), 2, 'view', 1)
    // Two held runs in one list, around a row the View before had.
    const rest = LONG.transfers.slice(0, 3000)
    const grown = { ...LONG, transfers: [...rest.slice(0, 1500), ROWS[0], ...rest.slice(1500)] }
    const ops = { transfers: [{ held: 1500 }, [0, 1], { held: 1500 }] }
    expect(shell.__deliver('view', changes(grown, ops), 2, 1, 2, 3)).toBe(true)
    vi.runAllTimers()
    expect(seen).toHaveLength(2)
    expect(JSON.stringify(seen[1])).toBe(JSON.stringify(grown))
    expect((seen[1] as View).transfers[1500]).toBe((seen[0] as View).transfers[0])

    // Whole, as changes against nothing: a page that holds any View or none takes it.
    hand(shell, pieces(LONG.transfers, 700), 3)
    expect(shell.__deliver('view', changes(LONG, { transfers: [{ held: 3000 }], summary: [{ add: LONG.summary }] }), 3, AGAINST_NOTHING, 3, 5)).toBe(true)
    vi.runAllTimers()
    expect(JSON.stringify(seen[2])).toBe(LONG_TEXT)
    // And it is the base of the changes that follow.
    expect(shell.__deliver('view', changes(LONG, { transfers: [[0, 3000]], summary: [[0, 2]] }), 4, 3)).toBe(true)
    vi.runAllTimers()
    expect((seen[3] as View).transfers).toBe((seen[2] as View).transfers)
  })

  // Hand-over 2 of three pieces of 1,000 rows each, delivered with payload 2; each case hands
  // its pieces as the way to the page might have spoiled them. Most keep the number of rows,
  // so counting rows alone would have built a wrong View, and every later one on it.
  const three = pieces(LONG.transfers, 1000)
  const send = (list: [text: string, index: number][], held = 2, event = 'view') => (shell: Installed) => {
    for (const [text, index] of list) void shell.__piece(event, text, held, index)
  }
  const inOrder: [string, number][] = three.map((text, i) => [text, i])
  const broken: { name: string; hand: (shell: Installed) => void; base: number }[] = [
    { name: 'no pieces', hand: () => undefined, base: 1 },
    { name: 'the first piece missing', hand: send([[three[1], 1], [three[2], 2]]), base: 1 },
    { name: 'the last piece missing', hand: send([[three[0], 0], [three[1], 1]]), base: 1 },
    { name: 'two pieces swapped', hand: send([[three[1], 1], [three[0], 0], [three[2], 2]]), base: 1 },
    { name: 'a piece doubled for a lost one', hand: send([[three[0], 0], [three[0], 0], [three[2], 2]]), base: 1 },
    { name: 'a piece numbered out of place', hand: send([[three[0], 0], [three[1], 2], [three[2], 1]]), base: 1 },
    { name: 'a piece more', hand: send([...inOrder, [JSON.stringify(ROWS[0]), 3]]), base: 1 },
    { name: 'a piece that is not JSON', hand: send([[three[0], 0], [three[1], 1], [three[2] + ',{"id":', 2]]), base: 1 },
    { name: 'pieces of another hand-over', hand: send(inOrder, 7), base: 1 },
    { name: 'pieces of another event', hand: send(inOrder, 2, 'ping'), base: 1 },
    { name: 'whole, a piece missing', hand: send([[three[1], 1], [three[2], 2]]), base: AGAINST_NOTHING },
    { name: 'whole, two pieces swapped', hand: send([[three[1], 1], [three[0], 0], [three[2], 2]]), base: AGAINST_NOTHING },
    { name: 'whole, a piece doubled for a lost one', hand: send([[three[0], 0], [three[1], 1], [three[1], 1]]), base: AGAINST_NOTHING },
  ]
  for (const b of broken) {
    it(`refuses changes with ${b.name}, and shows nothing of them`, async () => {
      const shell = install()
      const seen = await listening(shell)
      await listening(shell, 'ping')
      shell.__deliver('view', WHOLE, 1, -1)
      b.hand(shell)
      expect(shell.__deliver('view', changes(LONG, { transfers: [{ held: 3000 }] }), 2, b.base, 2, 3)).toBe(false)
      vi.runAllTimers()
      expect(seen).toEqual([BASE])
      // What was held is gone with the refusal: the View sent whole again is built from its own.
      hand(shell, three, 3)
      expect(shell.__deliver('view', changes(LONG, { transfers: [{ held: 3000 }] }), 3, AGAINST_NOTHING, 3, 3)).toBe(true)
      vi.runAllTimers()
      expect(titles(seen)).toEqual([ROWS[0].title, 'Le Grand Voyage'])
    })
  }

  it('drops the pieces of a View that never came when the next one starts', async () => {
    const shell = install()
    const seen = await listening(shell)
    hand(shell, pieces(LONG.transfers, 1000).slice(0, 2), 1)
    const other = longView(3000, 'Sans Retour')
    hand(shell, pieces(other.transfers, 1000), 2)
    expect(shell.__deliver('view', changes(other, { transfers: [{ held: 3000 }] }), 2, AGAINST_NOTHING, 2, 3)).toBe(true)
    vi.runAllTimers()
    expect(titles(seen)).toEqual(['Sans Retour'])
  })
})

describe('a long list inside a member of the View', () => {
  const ACCOUNT: View = sampleNamed('account').view
  const card = ACCOUNT.card as Extract<View['card'], { kind: 'account' }>
  const [MEMBER] = card.members
  const RENAMED = { ...card.members[1], email: 'renamed@cinema.example' }
  // The changes of the account card's roster, named by its path; the rest of the View whole.
  const rosterChanges = (next: View, ops: unknown[]) => {
    const nextCard = next.card as typeof card
    return JSON.stringify({ view: { ...next, card: { ...nextCard, members: null } }, lists: { 'card.members': ops } })
  }

  it('is built from the list before at the same path, or from new elements alone when there was none', async () => {
    const shell = install()
    const seen = await listening(shell)
    // From the list screen (no such list) to the account.
    expect(shell.__deliver('view', WHOLE, 1, -1)).toBe(true)
    expect(shell.__deliver('view', rosterChanges(ACCOUNT, [{ add: card.members }]), 2, 1)).toBe(true)
    // One member changed, the others taken from the View before.
    const next = { ...ACCOUNT, card: { ...card, members: [MEMBER, RENAMED, ...card.members.slice(2)] } }
    const ops = [[0, 1], { add: [RENAMED] }, [2, card.members.length - 2]]
    expect(shell.__deliver('view', rosterChanges(next, ops), 3, 2)).toBe(true)
    const [, opened, changed] = seen as View[]
    expect(JSON.stringify(opened)).toBe(JSON.stringify(ACCOUNT))
    expect(JSON.stringify(changed)).toBe(JSON.stringify(next))
    const before = (opened.card as typeof card).members
    const after = (changed.card as typeof card).members
    expect(after[0]).toBe(before[0])
    // Elements taken from a list that is not there are refused.
    expect(shell.__deliver('view', rosterChanges(ACCOUNT, [[0, 1]]), 4, 1)).toBe(false)
  })
})
