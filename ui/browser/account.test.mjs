// Browser tests of the Account screen of a large account in Chromium: 100,000 deliveries,
// 100,000 authorizations and a roster of 100,000 members and 100,000 invitations. The card
// holds each long list as a window of at most 200 entries and asks for the window it needs as
// it is scrolled; the page's shell here plays the program, answering each "account_window"
// with a View that holds the window asked for, a moment later, as the program's publisher does.
// The screen opens within a second with no frame gap over 200 ms, keeps the page's memory and
// its document small, and every entry stays reachable with Tab and named in its place of its
// list, a placeholder named by the loading text until its window arrives.
import assert from 'node:assert/strict'
import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { ROOT, fakeShellScript, launchChromium, loadSampleLanguage, loadSamples, serveDist } from './harness.mjs'

const SHOTS = join(ROOT, 'build', 'ui-screenshots')
const ENTRIES = 100_000
const OPEN_MS = 1000
const FRAME_GAP_MS = 200
const HEAP_ABOVE_MIB = 300
// Elements of the card's lists in the document: those on screen and a margin, not the lists.
const IN_DOCUMENT_AT_MOST = 300
// The most entries one window holds, and how many the page asks for before the first it draws.
const WINDOW = 200
const LEAD = 50
// The program publishes within its 100 ms interval after a command.
const ANSWER_MS = 60
const LISTS = ['members', 'invitations', 'deliveries', 'authorizations']

let server
let browser
let samples
let inLanguage

before(async () => {
  server = await serveDist()
  browser = await launchChromium()
  samples = await loadSamples()
  inLanguage = await loadSampleLanguage()
  mkdirSync(SHOTS, { recursive: true })
})

after(async () => {
  await browser?.close()
  await server?.close()
})

/// The program of an account of `count` entries per long list, built on the given account
/// View (for the fake shell's init script): once `window.__program.publish()` hands the account to
/// the page, it answers "account_window" as the program does (the start clamped to the list,
/// one View a moment after the commands, with every window the page asked for).
/// `window.__program.hold` keeps the answers back until `release()`.
function accountProgram(accountView, count) {
  return `(() => {
    const base = ${JSON.stringify(accountView)};
    const COUNT = ${count};
    const WINDOW = ${WINDOW};
    const card = base.card;
    const [me, member] = card.members;
    const [invitation] = card.invitations;
    const [delivery] = card.deliveries;
    const [authorization] = card.authorizations;
    // Each whole list as its length and its i-th entry: no list of 100,000 is ever made.
    const lists = {
      members: [COUNT + 1, (i) => (i === 0 ? me : { ...member, accountId: 'member-' + (i - 1), email: 'member.' + (i - 1) + '@cinema.example' })],
      invitations: [COUNT, (i) => ({ ...invitation, id: 'invitation-' + i, email: 'invited.' + i + '@cinema.example' })],
      deliveries: [COUNT, (i) => ({ ...delivery, id: 'delivery-' + i, title: 'Delivery film ' + i })],
      authorizations: [COUNT, (i) => ({ ...authorization, id: 'authorization-' + i, title: 'Authorization ' + i })],
    };
    const starts = { members: 0, invitations: 0, deliveries: 0, authorizations: 0 };
    const windowOf = (key) => {
      const total = lists[key][0];
      return { from: Math.min(starts[key], Math.max(0, total - 1)), total };
    };
    const program = {
      hold: false,
      pending: false,
      views: 0,
      // The account View's text, as the program hands it over: each list's window, and the
      // windows after the last list.
      accountText() {
        const out = {};
        for (const [key, value] of Object.entries(card)) {
          if (key in lists) {
            const { from, total } = windowOf(key);
            out[key] = Array.from({ length: Math.max(0, Math.min(WINDOW, total - from)) }, (_, k) => lists[key][1](from + k));
            if (key === 'authorizations') out.windows = Object.fromEntries(Object.keys(lists).map((k) => [k, windowOf(k)]));
          } else if (key !== 'windows') {
            out[key] = value;
          }
        }
        return JSON.stringify({ ...base, card: out });
      },
      // Hands a View's text to the page: parsed there, as the page's interface does.
      emitText(text) {
        program.views += 1;
        emit('view', JSON.parse(text));
      },
      publish() {
        program.pending = false;
        program.emitText(program.accountText());
      },
      release() {
        program.hold = false;
        if (program.pending) program.publish();
      },
    };
    window.__program = program;
    return (command, args) => {
      if (command !== 'account_window') return undefined;
      const { list, from } = args;
      if (!(list in lists) || !Number.isSafeInteger(from) || from < 0) return Promise.reject(new Error('bad arguments'));
      starts[list] = from;
      if (!program.pending) {
        program.pending = true;
        setTimeout(() => { if (!program.hold) program.publish(); }, ${ANSWER_MS});
      }
      return Promise.resolve(null);
    };
  })()`
}

/// A page on the list screen whose shell plays the program of a large account.
async function openList({ locale = 'fr', count = ENTRIES } = {}) {
  const page = await browser.context.newPage()
  const problems = []
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  const language = (view) => (locale === 'fr' ? view : inLanguage(view, locale))
  const account = language(samples.sampleNamed('account').view)
  await page.addInitScript(fakeShellScript(language(samples.sampleNamed('list').view), null, accountProgram(account, count)))
  await page.goto(`${server.origin}/`)
  await page.locator('main[data-screen=list]').waitFor()
  return { page, problems }
}

/// The page's JavaScript heap in MiB after a full collection.
async function heapMib(page) {
  const cdp = await page.context().newCDPSession(page)
  try {
    await cdp.send('HeapProfiler.collectGarbage')
    const { usedSize } = await cdp.send('Runtime.getHeapUsage')
    return usedSize / (1 << 20)
  } finally {
    await cdp.detach()
  }
}

/// Hands the account's View to the page as the program does (as text) and gives the time from
/// then until its first entries are painted, and the longest time between two frames
/// meanwhile, counted until 300 ms after the paint.
function openAccount(page) {
  return page.evaluate(
    (limit) =>
      new Promise((done) => {
        const text = window.__program.accountText()
        const frames = []
        let painted = null
        const tick = (at) => {
          frames.push(at)
          if (painted === null && document.querySelector('main[data-card=account] [data-movable]')) painted = at
          if (painted !== null && at - painted > 300) {
            const gaps = frames.slice(1).map((t, i) => t - frames[i])
            done({ openMs: painted - start, gapMs: Math.max(0, ...gaps), bytes: text.length })
          } else if (at - start > limit) {
            done({ openMs: null, gapMs: null, bytes: text.length })
          } else {
            requestAnimationFrame(tick)
          }
        }
        const start = performance.now()
        requestAnimationFrame(tick)
        window.__program.emitText(text)
      }),
    60_000,
  )
}

// The account opened from the list, as the program publishes it.
const showAccount = async (page) => {
  await page.evaluate(() => window.__program.publish())
  await page.locator('main[data-card=account] [data-movable]').first().waitFor({ state: 'attached' })
}

// The card's four long lists, in the document's order, and what each draws.
const drawn = (page) =>
  page.evaluate((names) => {
    const lists = [...document.querySelectorAll('main[data-card=account] [data-virtual-list]')]
    return Object.fromEntries(
      lists.map((ul, i) => [
        names[i],
        [...ul.children].map((li) => ({
          key: li.dataset.key ?? null,
          placeholder: li.hasAttribute('data-placeholder'),
          busy: li.getAttribute('aria-busy'),
          label: li.getAttribute('aria-label'),
          text: li.textContent,
          setsize: li.getAttribute('aria-setsize'),
          posinset: li.getAttribute('aria-posinset'),
        })),
      ]),
    )
  }, LISTS)

const windowCommands = (page, list) =>
  page.evaluate((list) => window.__commands.filter((c) => c.command === 'account_window' && (!list || c.args.list === list)).map((c) => c.args.from), list)

/// Scrolls the main column so that the end of the `n`-th long list is at the bottom of the screen.
const scrollToEndOf = (page, n) =>
  page.evaluate((n) => {
    const scroller = document.querySelector('[data-main-scroll]')
    const list = document.querySelectorAll('main[data-card=account] [data-virtual-list]')[n]
    const bottom = list.getBoundingClientRect().bottom - scroller.getBoundingClientRect().top + scroller.scrollTop
    scroller.scrollTop = bottom - scroller.clientHeight
  }, n)

/// Waits two frames: what a scroll changes is drawn, and the commands it sends are sent.
const frames = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))))

/// The id of the i-th entry of a whole list, as the program names it.
const ENTRY_NAMES = { invitations: 'invitation', deliveries: 'delivery', authorizations: 'authorization' }
const idOf = (list, i) => (list === 'members' ? (i === 0 ? null : `member-${i - 1}`) : `${ENTRY_NAMES[list]}-${i}`)
const totalOf = (list) => (list === 'members' ? ENTRIES + 1 : ENTRIES)

describe('the Account screen of a large account', () => {
  it(`opens within ${OPEN_MS} ms with no frame gap over ${FRAME_GAP_MS} ms at 100,000 deliveries, authorizations, members and invitations, its memory in bounds`, async () => {
    // Best of three openings: a busy machine slows one, not every one.
    const tries = []
    for (let round = 0; round < 3; round++) {
      const { page, problems } = await openList()
      const idle = await heapMib(page)
      const opened = await openAccount(page)
      const heap = await heapMib(page)
      const inDocument = Object.values(await drawn(page)).flat().length
      tries.push({ ...opened, heapAbove: heap - idle, inDocument })
      assert.deepEqual(problems, [])
      await page.close()
      if (opened.openMs === null) break
    }
    console.log(`# account of ${ENTRIES} entries per list, a View of ${tries[0].bytes} bytes: ` +
      tries.map((t) => `opened in ${t.openMs?.toFixed(0)} ms, longest frame gap ${t.gapMs?.toFixed(0)} ms, ` +
        `heap ${t.heapAbove.toFixed(1)} MiB above the list's, ${t.inDocument} entries in the document`).join('; '))
    assert.ok(tries.every((t) => t.openMs !== null), 'the account screen was not painted within 60 s')
    assert.ok(Math.min(...tries.map((t) => t.openMs)) <= OPEN_MS, JSON.stringify(tries))
    assert.ok(Math.min(...tries.map((t) => t.gapMs)) <= FRAME_GAP_MS, JSON.stringify(tries))
    assert.ok(Math.min(...tries.map((t) => t.heapAbove)) <= HEAP_ABOVE_MIB, JSON.stringify(tries))
    assert.ok(tries.every((t) => t.inDocument <= IN_DOCUMENT_AT_MOST), JSON.stringify(tries))
  })

  it('scrolls to the end of each list: its entries arrive, each named in its place of its own list, with one request per scroll', async () => {
    const { page, problems } = await openList()
    const idle = await heapMib(page)
    await showAccount(page)
    for (const [n, list] of LISTS.entries()) {
      const asked = (await windowCommands(page, list)).length
      await scrollToEndOf(page, n)
      const lastId = idOf(list, totalOf(list) - 1)
      await page.locator(`main[data-card=account] [data-key="${lastId}"]`).waitFor({ state: 'attached' })
      // Settled: the answer came, and nothing more is asked of it.
      await page.waitForTimeout(4 * ANSWER_MS)
      await frames(page)
      const entries = (await drawn(page))[list]
      const requests = (await windowCommands(page, list)).slice(asked)
      assert.equal(requests.length, 1, `${list}: asked ${requests.join(', ')}`)
      const firstDrawn = Number(entries[0].posinset) - 1
      assert.equal(requests[0], Math.max(0, firstDrawn - LEAD), `${list}: asked ${requests[0]} for entries from ${firstDrawn}`)
      assert.deepEqual(entries.filter((e) => e.placeholder), [], `${list}: placeholders left after the window came`)
      const last = entries.at(-1)
      assert.deepEqual(
        { key: last.key, posinset: last.posinset, setsize: last.setsize },
        { key: lastId, posinset: String(totalOf(list)), setsize: String(totalOf(list)) },
      )
      for (const e of entries) {
        assert.equal(e.setsize, String(totalOf(list)))
        assert.equal(e.key, idOf(list, Number(e.posinset) - 1))
      }
      // The roster's two lists meet under the last member.
      if (list === 'members') {
        await page.evaluate(() => (document.querySelector('[data-main-scroll]').scrollTop += 250))
        await frames(page)
        await page.screenshot({ path: join(SHOTS, 'account-window-members-end.png') })
      }
    }
    // What the page holds with every list scrolled to its end.
    const heap = (await heapMib(page)) - idle
    console.log(`# every list scrolled to its end: heap ${heap.toFixed(1)} MiB above the list's`)
    assert.ok(heap <= HEAP_ABOVE_MIB, `${heap} MiB`)
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('scrolls through the four lists with no frame gap over 200 ms, the windows following', async () => {
    const scroll = (page) =>
      page.evaluate(
        () =>
          new Promise((done) => {
            const scroller = document.querySelector('[data-main-scroll]')
            scroller.scrollTop = 0
            const frames = []
            const step = (at) => {
              frames.push(at)
              if (scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1 || frames.length > 400) {
                const gaps = frames.slice(1).map((t, i) => t - frames[i])
                done(Math.max(0, ...gaps))
                return
              }
              // Large steps, so that each frame draws entries that were not there before.
              scroller.scrollTop += Math.ceil(scroller.scrollHeight / 300)
              requestAnimationFrame(step)
            }
            requestAnimationFrame(step)
          }),
      )
    // Best of three passes over 400,000 entries.
    const gaps = []
    const { page, problems } = await openList()
    await showAccount(page)
    for (let round = 0; round < 3; round++) gaps.push(await scroll(page))
    const asked = (await windowCommands(page)).length
    console.log(`# scrolled through 400,000 entries three times: longest frame gap ${gaps.map((g) => g.toFixed(0)).join(', ')} ms, ${asked} windows asked, ${await page.evaluate(() => window.__program.views)} Views`)
    assert.ok(Math.min(...gaps) <= FRAME_GAP_MS, gaps.join(', '))
    // The last window asked is the one that arrives, and the entries at the end are drawn.
    await page.locator(`[data-key="${idOf('authorizations', ENTRIES - 1)}"]`).waitFor({ state: 'attached' })
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('draws entries whose window is on its way as placeholders named by the loading text, in French and in German', async () => {
    const texts = { fr: 'Chargement de votre liste…', de: 'Ihre Liste wird geladen…' }
    for (const locale of ['fr', 'de']) {
      const { page, problems } = await openList({ locale })
      await showAccount(page)
      await page.evaluate(() => (window.__program.hold = true))
      // The middle of the deliveries, far outside the window held.
      await page.evaluate(() => {
        const scroller = document.querySelector('[data-main-scroll]')
        const list = document.querySelectorAll('main[data-card=account] [data-virtual-list]')[2]
        const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop
        scroller.scrollTop = top + list.offsetHeight / 2 - 200
      })
      await frames(page)
      const waiting = (await drawn(page)).deliveries
      assert.ok(waiting.length > 10, JSON.stringify(waiting))
      for (const e of waiting) {
        assert.deepEqual(
          { placeholder: e.placeholder, busy: e.busy, label: e.label, text: e.text, setsize: e.setsize },
          { placeholder: true, busy: 'true', label: texts[locale], text: texts[locale], setsize: String(ENTRIES) },
        )
      }
      const positions = waiting.map((e) => Number(e.posinset))
      assert.deepEqual(positions, positions.map((_, i) => positions[0] + i))
      // What a screen reader is told of a placeholder.
      const snapshot = await page.locator(`[data-placeholder][aria-posinset="${positions[10]}"]`).ariaSnapshot()
      assert.ok(snapshot.includes(texts[locale]), snapshot)
      await page.screenshot({ path: join(SHOTS, `account-window-loading-${locale}.png`) })
      // Held back, the answer is asked once; released, the entries take the placeholders' places.
      await page.waitForTimeout(4 * ANSWER_MS)
      assert.deepEqual(await windowCommands(page, 'deliveries'), [positions[0] - 1 - LEAD])
      await page.evaluate(() => window.__program.release())
      await page.locator(`[data-movable][data-key="delivery-${positions[10] - 1}"]`).waitFor()
      const arrived = (await drawn(page)).deliveries
      assert.deepEqual(arrived.filter((e) => e.placeholder), [])
      await page.screenshot({ path: join(SHOTS, `account-window-arrived-${locale}.png`) })
      assert.deepEqual(problems, [])
      await page.close()
    }
  })

  // Where the Tab key is: the entry (or placeholder) holding the focus, and what names it.
  const focused = (page) =>
    page.evaluate(() => {
      const active = document.activeElement
      const entry = active?.closest('[data-movable], [data-placeholder]')
      if (!entry) return null
      return {
        key: entry.dataset.key ?? null,
        placeholder: entry.hasAttribute('data-placeholder'),
        title: entry.querySelector('span')?.textContent ?? '',
        name: active.getAttribute('aria-label') ?? active.textContent,
        described: active.getAttribute('aria-describedby'),
        posinset: Number(entry.getAttribute('aria-posinset')),
      }
    })

  it('walks the deliveries with Tab and Shift+Tab past the window held, through placeholders, onto the entries when they come', async () => {
    for (const c of [
      // The first window, held from the start: its end is a few entries away.
      { what: 'Tab past the end of the first window', key: 'Tab', at: WINDOW - 6, firstHeld: true },
      // A window far down, asked for and come: its start is a few entries above.
      { what: 'Shift+Tab past the start of a window far down', key: 'Shift+Tab', at: 1010, firstHeld: false },
    ]) {
      const { page, problems } = await openList()
      await showAccount(page)
      // The answers held back: the keys walk on through placeholders meanwhile.
      if (c.firstHeld) await page.evaluate(() => (window.__program.hold = true))
      // The entry to start from, scrolled into view, its window there.
      await page.evaluate((at) => {
        const scroller = document.querySelector('[data-main-scroll]')
        const list = document.querySelectorAll('main[data-card=account] [data-virtual-list]')[2]
        const top = list.getBoundingClientRect().top - scroller.getBoundingClientRect().top + scroller.scrollTop
        scroller.scrollTop = top + at * 47 - 300
      }, c.at)
      const start = page.locator(`[data-movable][data-key="delivery-${c.at}"] select`)
      await start.waitFor()
      await start.focus()
      if (!c.firstHeld) {
        await page.waitForTimeout(4 * ANSWER_MS)
        await page.evaluate(() => (window.__program.hold = true))
      }
      const visited = []
      for (let i = 0; i < 200 && !visited.at(-1)?.placeholder; i++) {
        await page.keyboard.press(c.key)
        const stop = await focused(page)
        assert.notEqual(stop, null, `${c.what}: the focus left the deliveries after ${visited.map((v) => v.posinset).join(', ')}`)
        if (stop.placeholder) {
          assert.equal(stop.name, 'Chargement de votre liste…')
        } else {
          // The selector is named after its entry's title; the suggestion's button is described by it.
          const named = stop.name.includes(stop.title) || (stop.described !== null && stop.described !== '')
          assert.ok(named, JSON.stringify(stop))
          assert.equal(stop.key, `delivery-${stop.posinset - 1}`)
        }
        visited.push(stop)
      }
      const reached = visited.map((v) => v.posinset)
      const step = c.key === 'Tab' ? 1 : -1
      for (let i = 1; i < reached.length; i++) {
        assert.ok(reached[i] === reached[i - 1] || reached[i] === reached[i - 1] + step, `${c.what}: ${reached.join(', ')}`)
      }
      const last = visited.at(-1)
      assert.ok(last.placeholder, `${c.what}: no placeholder reached, ${reached.join(', ')}`)
      // One more: the next placeholder is a stop of its own.
      await page.keyboard.press(c.key)
      const next = await focused(page)
      assert.deepEqual({ placeholder: next?.placeholder, posinset: next?.posinset }, { placeholder: true, posinset: last.posinset + step }, c.what)
      // Its window arrives: the focus goes on to that entry's first control.
      await page.evaluate(() => window.__program.release())
      await page.locator(`[data-movable][data-key="delivery-${next.posinset - 1}"]`).waitFor()
      await frames(page)
      const handed = await focused(page)
      assert.deepEqual({ key: handed?.key, placeholder: handed?.placeholder }, { key: `delivery-${next.posinset - 1}`, placeholder: false }, c.what)
      assert.deepEqual(problems, [])
      await page.close()
    }
  })
})
