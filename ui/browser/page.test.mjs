// Browser tests of the built page in Chromium: every development sample, the shell
// protocol with a fake shell, golden views, text that looks like markup, reduced motion,
// the two performance figures (printed, not asserted), screenshots in four languages, and
// for keyboard and screen-reader users: the focus ring, where the focus goes after each
// action, what assistive technology reads, and long texts at any size (also in WebKitGTK).
import assert from 'node:assert/strict'
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { execFile } from 'node:child_process'
import { tmpdir } from 'node:os'
import { promisify } from 'node:util'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'
import { gzipSync } from 'node:zlib'
import { ROOT, SHIPPED_DIST, UI, fakeShellScript, launchChromium, loadGoldenViews, loadSampleLanguage, loadSamples, serveDist } from './harness.mjs'

const SHOTS = join(ROOT, 'build', 'ui-screenshots')
const execFileAsync = promisify(execFile)
// Rows the long list keeps beyond the screen's edge (a few at least).
const OVERSCAN_AT_LEAST = 4

// The 49 samples and, for each, what must (and must not) be on the page.
const SAMPLES = {
  listEmpty: { has: ['main[data-screen=list]', '[data-create-organization]'], not: ['[data-transfer]'] },
  listAuthorizations: { has: ['[data-authorization]', '[data-uploads] [data-transfer]', '[data-summary]', '[data-dcp-kind]'] },
  listAuthorizationsOnly: { has: ['[data-authorization-state]', 'span[title] > button[data-new-upload]:disabled'], not: ['[data-transfer]'] },
  authorization: { has: ['main[data-card=authorization] [data-quota]', 'button[data-new-upload]:enabled'] },
  authorizationFull: { has: ['[data-upload]', '[data-abandon]', '[data-tone=info]'] },
  authorizationRefused: { has: ['[role=alert][data-tone=error]'] },
  authorizationExhausted: { has: ['button[data-new-upload]:disabled', '[data-authorization-state]'] },
  authorizationConfirmAbandon: { has: ['[role=alertdialog][data-dialog=abandon]'] },
  authorizationExpired: { has: ['[data-authorization-state]', 'button[data-new-upload]:disabled'] },
  authorizationRevoked: { has: ['[data-authorization-state]', 'button[data-new-upload]:disabled'] },
  folderUpload: { has: ['main[data-card=folder] textarea', 'button[data-start]:disabled'] },
  list: { has: ['[data-transfer]', '[data-thumbnail]', '[data-poster-placeholder]', '[data-summary]', '[role=progressbar]'] },
  listConfirm: { has: ['[role=alertdialog][data-dialog=remove]'] },
  listNotice: { has: ['[role=status][data-tone=warning]'] },
  listRefused: { has: ['[data-list-refusal] [role=status][data-tone=warning]'], not: ['[data-transfer]'] },
  listLoading: { has: ['[data-list-loading] [role=status][data-tone=info]'], not: ['[data-transfer]', '[data-list-refusal]'] },
  listLoadFailed: { has: ['[data-list-refusal] [role=status][data-tone=warning]'], not: ['[data-list-loading]'] },
  listFiltered: { has: ['select[data-filter]'] },
  listOrganizations: { has: ['select[data-filter]', '[data-transfer] [data-organization]'] },
  listEmailOnly: { has: ['[data-account-main]'], not: ['[data-account-email]', '[data-account-organization]'] },
  listManyOrganizations: { has: ['[data-account-more]', '[data-account-organization]'] },
  signIn: { has: ['input[name=email]', 'button[type=submit]:disabled'], not: ['[data-account]'] },
  signInPrefilled: { has: ['input[name=email]', 'button[type=submit]:enabled'] },
  signInCode: { has: ['input[name=code]', 'main strong'] },
  signInWrongCode: { has: ['input[name=code]', '[role=alert][data-tone=error]'] },
  signInBusy: { has: ['input[name=email]:disabled', 'button[type=submit]:disabled'] },
  account: {
    has: ['main[data-card=account] [data-member]', '[data-member-invitation]', '[data-pending-invitation]', '[data-movable]', 'select[data-language]'],
  },
  accountCreate: { has: ['[data-create-organization-field]:focus'], not: ['[data-member]'] },
  accountMember: { has: ['[data-member]'], not: ['[data-member] select'] },
  accountLastAdmin: { has: ['[role=alert][data-tone=error]'] },
  listNoAccess: { has: ['[role=alert][data-tone=error]'] },
  folderEmpty: { has: ['main[data-card=folder]'], not: ['[data-folder-box]'] },
  folderUnchecked: { has: ['[data-source-check=off]', '[data-status=skippedWarning]'] },
  folderReady: { has: ['[data-source-check=on]', '[data-folder-path]', 'button[data-start]:enabled'] },
  transfer: { has: ['[data-percent]', '[data-rate]', '[data-detail]', '[role=progressbar]'] },
  ignored: { has: ['main[data-card=transfer] [data-tone=warning]'] },
  scanning: { has: ['[data-detail]'], not: ['[data-percent]'] },
  sourceHashing: { has: ['[data-files]', '[data-file]', '[data-file-state]'] },
  sourceCloud: { has: ['main[data-card=transfer] [data-tone=info]'] },
  folderCloud: { has: ['main[data-card=folder] [data-tone=info]'] },
  network: { has: ['main[data-card=transfer] [data-tone=warning]'] },
  paused: { has: ['main[data-card=transfer]'], not: ['[data-rate]'] },
  interrupted: { has: ['[data-status=failed]', '[role=alert][data-tone=error]'] },
  arrival: { has: ['[data-indeterminate]'] },
  received: { has: ['[data-percent]'], not: ['[data-rate]'] },
  refusedArrival: { has: ['[data-refused-notice]', '[data-folder-box]'] },
  refusedSource: { has: ['[data-refused-notice]'] },
  refusedTooLarge: { has: ['[data-refused-notice]'] },
  long: { has: ['[data-environment]', '[data-offer]', '[data-sender-note]', '[data-files]'] },
  noImages: { has: ['[data-poster-placeholder]'], not: ['[data-logo]', '[data-poster]', '[data-distributor-logo]'] },
}

const DELIVERY_IMAGES = ['[data-logo]', '[data-poster]']

let server
let browser
let samples
// A sample view in another language, the program's texts included.
let inLanguage

/// A page that fails the test on any console error, uncaught error, dialog or request to
/// another origin than the server's (the samples build unless told).
async function openPage({ shell, origin, context } = {}) {
  const page = await (context ?? browser.context).newPage()
  const problems = []
  page.on('console', (message) => {
    if (message.type() === 'error') problems.push(`console: ${message.text()}`)
  })
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`))
  page.on('dialog', (dialog) => {
    problems.push(`dialog: ${dialog.message()}`)
    dialog.dismiss().catch(() => undefined)
  })
  page.on('request', (request) => {
    const url = request.url()
    if (!url.startsWith((origin ?? server.origin) + '/') && !url.startsWith('data:')) problems.push(`request: ${url}`)
  })
  if (shell) await page.addInitScript(fakeShellScript(shell.view, shell.artwork))
  return { page, problems }
}

// The roles of the controls a screen reader lists and reads by name.
const CONTROL_ROLES = new Set(['button', 'toggleButton', 'checkbox', 'combobox', 'textbox', 'link', 'switch', 'menuitem', 'slider', 'spinbutton'])

/// Controls that share a role and a name in the browser's own accessibility tree (what a
/// screen reader is given) and whose descriptions do not tell them apart: a row's "remove"
/// read alone says not which row it removes.
async function controlsNotToldApart(page) {
  const cdp = await page.context().newCDPSession(page)
  try {
    const { nodes } = await cdp.send('Accessibility.getFullAXTree')
    const groups = new Map()
    for (const node of nodes) {
      const role = node.role?.value
      if (node.ignored || !CONTROL_ROLES.has(role)) continue
      const key = `${role} "${node.name?.value ?? ''}"`
      groups.set(key, [...(groups.get(key) ?? []), node.description?.value ?? ''])
    }
    return [...groups]
      .filter(([, described]) => described.length > 1 && (described.includes('') || new Set(described).size < described.length))
      .map(([key, described]) => `${key} x${described.length}, described as ${JSON.stringify(described)}`)
  } finally {
    await cdp.detach()
  }
}

async function assertMarkers(page, name, { has = [], not = [] }) {
  for (const selector of has) {
    assert.ok((await page.locator(selector).count()) > 0, `${name}: missing ${selector}`)
  }
  for (const selector of not) {
    assert.equal(await page.locator(selector).count(), 0, `${name}: unexpected ${selector}`)
  }
}

function artworkOf(sample) {
  return { generation: sample.view.artworkGeneration, ...sample.images }
}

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

describe('development samples', () => {
  it('has exactly the named samples', () => {
    assert.deepEqual([...samples.SAMPLE_NAMES].sort(), Object.keys(SAMPLES).sort())
  })

  it('renders every sample with its key elements and nothing from elsewhere', async () => {
    const { page, problems } = await openPage()
    for (const [name, expected] of Object.entries(SAMPLES)) {
      await page.goto(`${server.origin}/?fixture=${name}`)
      await page.locator('[data-sidebar]').waitFor()
      await assertMarkers(page, name, expected)
      const { view } = samples.sampleNamed(name)
      assert.equal(await page.locator('main').getAttribute('data-screen'), view.screen, name)
      if (view.screen === 'delivery' && name !== 'noImages') {
        await assertMarkers(page, name, { has: DELIVERY_IMAGES })
      }
      assert.equal(await page.evaluate(() => document.title), 'Reelhaul')
      assert.equal(await page.evaluate(() => document.documentElement.lang), 'fr')
    }
    await page.evaluate(() => document.fonts.ready)
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('shows the sign-in sample for an unknown or missing sample name', async () => {
    const { page, problems } = await openPage()
    for (const query of ['?fixture=nothingLikeThis', '']) {
      await page.goto(`${server.origin}/${query}`)
      await page.locator('input[name=email]').waitFor()
      assert.equal(await page.locator('main').getAttribute('data-screen'), 'signIn')
    }
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('are left out of the page built into the program, which shows nothing outside the shell', async () => {
    // Every script file of the build: the samples build has them in a part of its own.
    const scriptOf = (folder) =>
      readdirSync(join(folder, 'assets'))
        .filter((f) => f.endsWith('.js'))
        .map((f) => readFileSync(join(folder, 'assets', f), 'utf8'))
        .join('\n')
    const film = samples.sampleNamed('transfer').view.film.title
    assert.ok(scriptOf(join(UI, 'dist-samples')).includes(film), 'the samples build has the samples')
    assert.ok(!scriptOf(SHIPPED_DIST).includes(film), 'the shipped script carries a sample')
    const shipped = await serveDist(SHIPPED_DIST)
    try {
      const { page, problems } = await openPage({ origin: shipped.origin })
      await page.goto(`${shipped.origin}/?fixture=transfer`)
      await page.waitForLoadState('load')
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)))
      assert.equal(await page.locator('#root').innerHTML(), '')
      assert.deepEqual(problems, [])
      await page.close()
    } finally {
      await shipped.close()
    }
  })

  it('loads only its own files: its script in parts and one style sheet, with Poppins inside the script', async () => {
    const { page, problems } = await openPage()
    const before = server.requests.length
    await page.goto(`${server.origin}/?fixture=list`)
    await page.locator('[data-transfer]').first().waitFor()
    await page.evaluate(() => document.fonts.ready)
    const loaded = server.requests.slice(before)
    assert.ok(loaded.every((path) => /^\/(|index\.html|assets\/[^/]+)$/.test(path)), loaded.join(', '))
    // Each script file of the build once (the samples build has the samples as one more part).
    const scripts = readdirSync(join(UI, 'dist-samples/assets')).filter((f) => f.endsWith('.js'))
    assert.deepEqual(loaded.filter((path) => path.endsWith('.js')).sort(), scripts.map((f) => `/assets/${f}`).sort())
    assert.equal(loaded.filter((path) => path.endsWith('.css')).length, 1)
    assert.ok(!loaded.some((path) => /\.woff2?$/.test(path)), loaded.join(', '))
    // The three faces come from the script and are ready, and the page's text is set in them.
    const faces = await page.evaluate(() =>
      [...document.fonts].map((face) => `${face.family} ${face.weight} ${face.status}`).sort(),
    )
    assert.deepEqual(faces, ['Poppins 400 loaded', 'Poppins 500 loaded', 'Poppins 600 loaded'])
    const family = await page.locator('[data-transfer]').first().evaluate((el) => getComputedStyle(el).fontFamily)
    assert.match(family, /^Poppins\b/)
    const assets = readdirSync(join(UI, 'dist/assets')).sort()
    assert.equal(assets.filter((f) => /\.woff2?$/.test(f)).length, 0, assets.join(', '))
    // The shipped page: its script (the long list's virtualiser inside it), the part that the
    // first view does not need (the dialogs) and its style sheet.
    assert.deepEqual(
      // A name's hash is eight characters, "-" among them at times.
      assets.map((f) => f.replace(/-[\w-]{8}\./, '.')),
      ['Dialogs.js', 'index.js', 'style.css'],
    )
    assert.deepEqual(problems, [])
    await page.close()
  })

  // The tests that run the page on a fake clock use a browser of their own: the clock is the
  // whole context's, and the other tests need the real one.
  let clocked
  before(async () => {
    clocked = await launchChromium()
  })
  after(async () => {
    await clocked?.close()
  })

  it('keeps moving stripes still when reduced motion is asked for, and moves them when it no longer is', async () => {
    const { page, problems } = await openPage({ context: clocked.context })
    await page.emulateMedia({ reducedMotion: 'reduce' })
    await page.clock.install()
    await page.goto(`${server.origin}/?fixture=sourceHashing`)
    await page.locator('[data-file] .striped-moving').first().waitFor()
    // The stripes are the fill's background, slid by its position.
    const positions = () =>
      page.evaluate(() => [...document.querySelectorAll('.striped-moving')].map((bar) => getComputedStyle(bar).backgroundPositionX))
    for (let i = 0; i < 6; i++) {
      await page.clock.runFor(170)
      const still = await positions()
      assert.ok(still.length >= 2 && still.every((t) => t === '0px'), still.join(', '))
    }
    // The system stops asking: the stripes take up the clock without a reload.
    await page.emulateMedia({ reducedMotion: 'no-preference' })
    const seen = new Set()
    for (let i = 0; i < 8; i++) {
      await page.clock.runFor(1000)
      for (const t of await positions()) seen.add(t)
    }
    // Steps of 8 px (one every 2.5 s with no view): three places a period, every one seen.
    assert.ok(seen.size >= 3, [...seen].join(', '))
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('moves the stripes a step with each view while views come, and on their own only when none comes', async () => {
    // The window paints without a compositor and each frame has a fixed cost: the stripes move
    // in the frames that the views paint anyway, 8 px each, and in frames of their own only
    // when no view came for 4.5 s.
    const view = samples.sampleNamed('transfer').view
    const withPercent = (percent) => ({ ...view, card: { ...view.card, filesFolded: false, percent, fraction: percent / 100, moving: true } })
    const { page, problems } = await openPage({ shell: { view: withPercent(10), artwork: null }, context: clocked.context })
    await page.clock.install()
    await page.goto(`${server.origin}/`)
    await page.locator('[data-file] .striped-moving').first().waitFor()
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000)
    // The clock and every moving bar's offset, after the view (if any) was committed.
    const read = (next) =>
      page.evaluate(async (next) => {
        if (next) {
          window.__REELHAUL__.__emit('view', next)
          const percent = () => document.querySelector('[data-percent]').textContent.startsWith(`${next.card.percent}`)
          // React commits in a task of its own; the paused clock gives no frames or timers.
          for (let i = 0; i < 50 && !percent(); i++) {
            await new Promise((resolve) => {
              const channel = new MessageChannel()
              channel.port1.onmessage = resolve
              channel.port2.postMessage(0)
            })
          }
          if (!percent()) return null
        }
        const xs = [...document.querySelectorAll('.striped-moving')].map((bar) => Number.parseFloat(getComputedStyle(bar).backgroundPositionX))
        return { now: performance.now(), xs }
      }, next)
    const stepAfter = (x) => (x + 8) % 24
    // A first view puts the stripes on the views' pace, whatever the page's start (in real
    // time, before the pause) owed them.
    await page.clock.runFor(300)
    let held = await read(withPercent(9))
    assert.equal(held.xs.length, 2, 'the card\'s bar and the sending file\'s')
    // Views four seconds apart, as the program publishes an upload's figures: still between
    // two, one step with each.
    for (let i = 1; i <= 8; i++) {
      for (let t = 0; t < 8; t++) {
        await page.clock.runFor(495)
        const between = await read()
        assert.deepEqual(between.xs, held.xs, `moved ${between.now - held.now} ms after view ${i - 1} (${held.xs} to ${between.xs}), before the next`)
      }
      await page.clock.runFor(40)
      const shown = await read(withPercent(10 + i))
      assert.ok(shown, `view ${i} not shown`)
      assert.deepEqual(shown.xs, held.xs.map(stepAfter), `view ${i} at ${shown.now} ms`)
      held = shown
    }
    // No more views: a step of their own 4.5 s after the last, and every 4.5 s, read every 100 ms.
    const idleStep = 4500
    const moments = []
    let last = held
    for (let i = 0; i < 140; i++) {
      await page.clock.runFor(100)
      const now = await read()
      if (now.xs[0] !== last.xs[0]) {
        assert.deepEqual(now.xs, last.xs.map(stepAfter), `at ${now.now} ms`)
        moments.push(now.now - held.now)
      }
      last = now
    }
    assert.equal(moments.length, 3, moments.join(', '))
    moments.forEach((m, i) => assert.ok(Math.abs(m - idleStep * (i + 1)) <= 100, moments.join(', ')))
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('paints a moving bar at its new width in the same frame as its new percent', async () => {
    // The shell republishes the view several times a second; a bar that eases towards each
    // new width shows another value than the percent beside it in every captured frame.
    const view = samples.sampleNamed('transfer').view
    const withPercent = (percent) => ({ ...view, card: { ...view.card, percent, fraction: percent / 100, moving: true } })
    const { page, problems } = await openPage({ shell: { view: withPercent(0), artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('main[data-card=transfer] [role=progressbar]').first().waitFor()
    for (const percent of [100, 5, 63, 0]) {
      const painted = await page.evaluate(async (next) => {
        const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
        window.__REELHAUL__.__emit('view', next)
        const card = document.querySelector('main[data-card=transfer]')
        while (!card.querySelector('[data-percent]').textContent.startsWith(`${next.card.percent}`)) await frame()
        const bar = card.querySelector('[role=progressbar]')
        const fill = bar.firstElementChild.getBoundingClientRect().width
        return {
          fraction: fill / bar.getBoundingClientRect().width,
          moving: bar.firstElementChild.classList.contains('striped-moving'),
          value: bar.getAttribute('aria-valuenow'),
        }
      }, withPercent(percent))
      assert.equal(painted.moving, true)
      assert.equal(painted.value, String(percent))
      assert.ok(Math.abs(painted.fraction - percent / 100) < 0.01, `at ${percent} % the bar is ${(painted.fraction * 100).toFixed(1)} % wide`)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('look', () => {
  it('uses the design tokens, Poppins, disabled colours and wraps long texts instead of widening', async () => {
    const { page, problems } = await openPage()
    await page.goto(`${server.origin}/?fixture=folderEmpty`)
    await page.locator('[data-sidebar]').waitFor()
    await page.evaluate(() => document.fonts.ready)
    const style = (selector, ...names) =>
      page.locator(selector).first().evaluate((el, names) => names.map((n) => getComputedStyle(el)[n]), names)
    assert.deepEqual(await style('body', 'backgroundColor'), ['rgb(245, 243, 238)'])
    assert.deepEqual(await style('[data-sidebar]', 'backgroundColor', 'width'), ['rgb(17, 46, 53)', '180px'])
    // A disabled primary button shows the disabled colours, not the accent.
    assert.deepEqual(await style('button[data-start]', 'backgroundColor', 'color', 'height'), [
      'rgb(228, 231, 226)',
      'rgb(137, 148, 143)',
      '42px',
    ])
    assert.ok(await page.evaluate(() => document.fonts.check('500 12px Poppins')))
    assert.match((await style('body', 'fontFamily'))[0], /^Poppins/)

    await page.goto(`${server.origin}/?fixture=folderReady`)
    assert.deepEqual(await style('button[data-start]', 'backgroundColor', 'color'), ['rgb(22, 119, 111)', 'rgb(255, 255, 255)'])

    await page.goto(`${server.origin}/?fixture=long`)
    await page.locator('[data-files]').waitFor()
    const layout = await page.evaluate(() => {
      const main = document.querySelector('main')
      const file = [...document.querySelectorAll('[data-file] span[title]')].find((el) => el.title.length > 60)
      return {
        mainFits: main.scrollWidth <= main.clientWidth,
        pageFits: document.documentElement.scrollWidth <= window.innerWidth,
        fileCut: file.scrollWidth > file.clientWidth && getComputedStyle(file).textOverflow === 'ellipsis',
        pathWraps: document.querySelector('[data-folder-path]').getClientRects().length > 1 ||
          document.querySelector('[data-folder-path]').offsetHeight > 20,
      }
    })
    assert.deepEqual(layout, { mainFits: true, pageFits: true, fileCut: true, pathWraps: true })
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('sidebar', () => {
  // The account block (the only way to sign out) sits at the sidebar's foot, whole in view:
  // in a short window the part above it scrolls instead. It never widens the column.
  it('keeps the account block at its foot and in view, the part above scrolling in a short window', async () => {
    const { page, problems } = await openPage()
    await page.goto(`${server.origin}/?fixture=transfer`)
    await page.locator('[data-sidebar]').waitFor()
    await page.evaluate(() => document.fonts.ready)
    const measure = () =>
      page.evaluate(() => {
        const aside = document.querySelector('[data-sidebar]')
        const upper = aside.querySelector('[data-sidebar-top]')
        const block = document.querySelector('[data-account]').parentElement
        const a = aside.getBoundingClientRect()
        const b = block.getBoundingClientRect()
        const padding = parseFloat(getComputedStyle(aside).paddingBottom)
        // Whole pixels, and no negative zero.
        const round = (value) => Math.round(value) + 0
        return {
          sidebarScrolls: aside.scrollHeight > aside.clientHeight,
          upperScrolls: upper.scrollHeight > upper.clientHeight,
          fromFoot: round(a.bottom - padding - b.bottom),
          inView: b.top >= 0 && b.bottom <= window.innerHeight,
          afterUpper: round(b.top - upper.getBoundingClientRect().bottom),
          width: round(document.querySelector('[data-account]').getBoundingClientRect().width),
        }
      })
    const cases = [
      { height: 820, upperScrolls: false },
      { height: 600, upperScrolls: true },
      { height: 420, upperScrolls: true },
    ]
    for (const c of cases) {
      await page.setViewportSize({ width: c.height === 600 ? 800 : 1120, height: c.height })
      const got = await measure()
      const where = `at a height of ${c.height}`
      assert.deepEqual(
        got,
        { sidebarScrolls: false, upperScrolls: c.upperScrolls, fromFoot: 0, inView: true, afterUpper: got.afterUpper, width: 152 },
        where,
      )
      assert.ok(got.afterUpper >= 36, `${where}: ${got.afterUpper}`)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })

  // A positioned box hanging from the document is laid out again with it: the web view then
  // repainted the whole sidebar with every View of an upload, from the first step row down.
  it('places its hidden texts for screen readers inside itself', async () => {
    const { page, problems } = await openPage()
    await page.goto(`${server.origin}/?fixture=transfer`)
    await page.locator('[data-sidebar] ol').waitFor()
    const outside = await page.evaluate(() => {
      const aside = document.querySelector('[data-sidebar]')
      const hidden = [...aside.querySelectorAll('*')].filter((el) => getComputedStyle(el).position === 'absolute')
      return {
        count: hidden.length,
        outside: hidden.filter((el) => !aside.contains(el.offsetParent) && el.offsetParent !== aside).map((el) => el.outerHTML.slice(0, 80)),
      }
    })
    assert.ok(outside.count >= 2, `hidden texts found: ${outside.count}`)
    assert.deepEqual(outside.outside, [])
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('keyboard', () => {
  it('reaches every control with Tab, shows where the focus is, names every control and tells apart controls of one name', async () => {
    const { page, problems } = await openPage()
    for (const name of ['list', 'listOrganizations', 'listAuthorizations', 'account', 'authorizationFull', 'folderUpload', 'folderReady', 'transfer', 'refusedSource', 'signInCode', 'long']) {
      await page.goto(`${server.origin}/?fixture=${name}`)
      await page.locator('[data-sidebar]').waitFor()
      const controls = await page.evaluate(() => {
        const all = [...document.querySelectorAll('button, input, select, textarea, [role=checkbox]')]
        return all
          .filter((el) => !el.disabled)
          .map((el, i) => {
            el.dataset.control = String(i)
            const labelled = el.getAttribute('aria-labelledby')
            const name =
              el.getAttribute('aria-label') ||
              (labelled && document.getElementById(labelled)?.textContent) ||
              [...(el.labels ?? [])].map((l) => l.textContent).join(' ') ||
              el.textContent ||
              el.getAttribute('title') ||
              ''
            return { id: String(i), name: name.trim(), tag: el.tagName }
          })
      })
      for (const control of controls) assert.ok(control.name !== '', `${name}: ${control.tag} ${control.id} has no name`)
      assert.deepEqual(await controlsNotToldApart(page), [], `${name}: controls of one name, not told apart`)
      await page.locator('body').click({ position: { x: 1, y: 1 } })
      const reached = new Set()
      for (let i = 0; i < controls.length + 4; i++) {
        await page.keyboard.press('Tab')
        const focused = await page.evaluate(() => {
          const el = document.activeElement
          if (!el || !el.dataset.control) return null
          const style = getComputedStyle(el)
          const opaque = (color) => !/rgba\([^)]*,\s*0\)$/.test(color) && color !== 'transparent'
          const shadows = [...style.boxShadow.matchAll(/(rgba?\([^)]*\))\s+[-\d.]+px\s+[-\d.]+px\s+([-\d.]+)px\s+([-\d.]+)px/g)]
          const ring = shadows.some(([, color, blur, spread]) => opaque(color) && (Number(blur) > 0 || Number(spread) > 0))
          const outline = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0 && opaque(style.outlineColor)
          return { id: el.dataset.control, ring: ring || outline }
        })
        if (!focused) continue
        assert.ok(focused.ring, `${name}: control ${focused.id} shows no focus`)
        reached.add(focused.id)
      }
      const missed = controls.filter((c) => !reached.has(c.id))
      assert.deepEqual(missed, [], `${name}: not reached by Tab`)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('in a shell', () => {
  it('renders the shell’s view in its language and sends the start-up and row commands', async () => {
    const sample = samples.sampleNamed('list')
    const view = inLanguage(sample.view, 'de')
    const { page, problems } = await openPage({ shell: { view, artwork: artworkOf(sample) } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-transfer]').first().waitFor()
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'de')
    assert.equal(await page.getByRole('button', { name: 'Aktualisieren' }).count(), 1)
    assert.ok((await page.locator('[data-thumbnail]').count()) > 0)

    await page.locator('[data-transfer]').nth(1).getByRole('button', { name: view.texts.remove }).click()
    await page.locator('[data-transfer]').first().getByRole('button').first().click()
    const commands = await page.evaluate(() => window.__commands)
    assert.deepEqual(
      commands.map((c) => c.command).sort(),
      ['artwork', 'open_delivery', 'remove_transfer', 'view'],
    )
    assert.deepEqual(commands.find((c) => c.command === 'remove_transfer').args, { id: view.transfers[1].id, confirmed: false })
    assert.deepEqual(commands.find((c) => c.command === 'open_delivery').args, { id: view.transfers[0].id })

    // A later event replaces the whole view.
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, transfers: [view.transfers[2]] })
    await page.waitForFunction(() => document.querySelectorAll('[data-transfer]').length === 1)
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('shows markup in texts as text', async () => {
    const markup = '<img src=x onerror=alert(1)>'
    const sample = samples.sampleNamed('listAuthorizations')
    const golden = loadGoldenViews().find((g) => JSON.stringify(g.view).includes('<img'))
    const view = golden?.view ?? {
      ...sample.view,
      identity: { name: markup, environment: null },
      authorizations: sample.view.authorizations.map((a) => ({ ...a, partner: markup, title: markup })),
      transfers: sample.view.transfers.map((t) => ({ ...t, recipient: markup })),
    }
    const { page, problems } = await openPage({ shell: { view, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-sidebar]').waitFor()
    assert.ok((await page.locator('body').innerText()).includes(markup))
    assert.equal(await page.locator('img[src="x"]').count(), 0)
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('shows the placeholder, or nothing, for pictures that cannot be decoded', async () => {
    const sample = samples.sampleNamed('transfer')
    const broken = 'data:image/png;base64,iVBORw0KGgo='
    const artwork = { generation: sample.view.artworkGeneration, logo: broken, poster: broken, distributorLogo: broken, thumbnails: [] }
    const { page, problems } = await openPage({ shell: { view: sample.view, artwork } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-film] [data-poster-placeholder]').waitFor()
    await page.waitForFunction(() => !document.querySelector('[data-logo], [data-distributor-logo]'))
    assert.ok((await page.locator('[data-film]').innerText()).includes(sample.view.film.distributorName))
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('renders every golden view of the program without an error', async () => {
    const goldens = loadGoldenViews()
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    for (const golden of goldens) {
      await page.evaluate(({ view, artwork }) => {
        if (artwork) window.__REELHAUL__.__emit('artwork', artwork)
        window.__REELHAUL__.__emit('view', view)
      }, golden)
      await page.waitForFunction((screen) => document.querySelector('main')?.dataset.screen === screen, golden.view.screen)
      assert.equal(await page.evaluate(() => document.documentElement.lang), golden.view.locale, golden.name)
    }
    console.log(`# golden views rendered: ${goldens.length}`)
    assert.deepEqual(problems, [])
    await page.close()
  })
})

// Texts that come from services and files, as a careless or hostile partner may send them:
// a name of 400 letters without a space, led by a right-to-left override.
const HOSTILE = '\u202e' + 'W'.repeat(400)
const OUTSIDE_KEYS = new Set([
  'title', 'name', 'email', 'recipient', 'organization', 'partner', 'instructions', 'note', 'value',
  'folder', 'distributorName', 'device', 'invitedBy', 'message', 'text', 'detailLabel', 'status',
])

/// The view with every outside text replaced by the hostile one (a step's status, which is a
/// state, kept).
function hostileView(value, key = '', parent = null) {
  if (typeof value === 'string') {
    if (!OUTSIDE_KEYS.has(key) || (key === 'status' && parent && 'number' in parent)) return value
    return HOSTILE
  }
  if (Array.isArray(value)) return value.map((item) => hostileView(item, key, value))
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, hostileView(v, k, value)]))
  }
  return value
}

/// Whether the characters of `text` inside the first element matching `selector` are laid
/// out left to right (a mirrored run lays its first character out rightmost).
function readsLeftToRight(page, selector, text) {
  return page.evaluate(
    ({ selector, text }) => {
      const root = document.querySelector(selector)
      const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT)
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const at = node.data.indexOf(text)
        if (at < 0) continue
        const box = (offset) => {
          const range = document.createRange()
          range.setStart(node, offset)
          range.setEnd(node, offset + 1)
          return range.getBoundingClientRect()
        }
        return box(at).left < box(at + text.length - 1).left
      }
      throw new Error(`${text} is not in ${selector}`)
    },
    { selector, text },
  )
}

describe('as a person uses it', () => {
  it('sends an invitation to an address the browser would refuse', async () => {
    const sample = samples.sampleNamed('account')
    const { page, problems } = await openPage({ shell: { view: sample.view, artwork: null } })
    await page.goto(`${server.origin}/`)
    const field = page.getByPlaceholder('Adresse e-mail à inviter')
    await field.fill('lea@@north.example')
    await page.getByRole('button', { name: 'Inviter', exact: true }).click()
    await page.waitForFunction(() => window.__commands.some((c) => c.command === 'account_invite_member'), null, { timeout: 5000 })
    const sent = await page.evaluate(() => window.__commands.find((c) => c.command === 'account_invite_member').args)
    assert.deepEqual(sent, { email: 'lea@@north.example', role: 'member' })
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('ends the title’s line with the separator when an authorization’s title and quota wrap', async () => {
    const sample = samples.sampleNamed('listAuthorizations')
    const title = 'Kino Ångström Östersund · Festival 2025 — Sélection officielle'
    const view = { ...sample.view, authorizations: sample.view.authorizations.map((a) => ({ ...a, title })) }
    const { page, problems } = await openPage({ shell: { view, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-authorization] [data-quota]').first().waitFor()
    await page.evaluate(() => document.fonts.ready)
    // The entry at every width from 300 to 900 pixels: the "·" never starts a line; when the
    // quota does not fit beside the title, it starts the next line alone.
    const lines = await page.evaluate(() => {
      const entry = document.querySelector('[data-authorization]')
      const quota = entry.querySelector('[data-quota]')
      const button = quota.closest('button')
      // The separator's own character, wherever it is drawn.
      const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT)
      let dot = null
      for (let node = walker.nextNode(); node && !dot; node = walker.nextNode()) {
        const at = node.data.lastIndexOf('·')
        if (at >= 0 && node.data.trim() === '·') {
          dot = document.createRange()
          dot.setStart(node, at)
          dot.setEnd(node, at + 1)
        }
      }
      const titleBox = button.querySelector('span').getBoundingClientRect()
      const starts = []
      let wrapped = 0
      for (let width = 300; width <= 900; width += 4) {
        entry.style.width = `${width}px`
        const box = dot.getBoundingClientRect()
        const first = button.firstElementChild.getBoundingClientRect()
        if (box.left <= first.left + 1) starts.push(width)
        if (quota.getBoundingClientRect().top > titleBox.top + 4) wrapped++
      }
      entry.style.width = ''
      return { starts, wrapped }
    })
    assert.ok(lines.wrapped > 0, 'the quota never went under the title')
    assert.deepEqual(lines.starts, [], 'widths where a line starts with the "·"')
    await page.setViewportSize({ width: 720, height: 820 })
    await page.screenshot({ path: join(SHOTS, 'authorization-wrap-720.png') })
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('keeps each line of an authorization entry a block box, so that the window names it with spaces between lines', async () => {
    // The window's web view (WebKit) builds a button's accessible name from its content and
    // puts no space between children that are flex boxes: the entry was read as "… out of
    // 5Valid until …". Chromium names it well either way, so the boxes themselves are checked.
    const sample = samples.sampleNamed('listAuthorizations')
    const { page, problems } = await openPage({ shell: { view: sample.view, artwork: artworkOf(sample) } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-authorization] [data-quota]').first().waitFor()
    const entries = await page.evaluate(() =>
      [...document.querySelectorAll('[data-authorization] > section > button')].map((button) =>
        [...button.children].map((line) => getComputedStyle(line).display),
      ),
    )
    assert.ok(entries.length >= 2 && entries.every((lines) => lines.length >= 2), JSON.stringify(entries))
    assert.deepEqual(entries.flat().filter((display) => display !== 'block'), [])
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('shows the names beside a partner’s right-to-left override unmirrored', async () => {
    const list = samples.sampleNamed('list').view
    const account = samples.sampleNamed('account').view
    const override = 'Cinéma \u202eLe Grand Nord'
    const rows = list.transfers.map((row, i) => (i === 0 ? { ...row, recipient: override, organization: 'Les Films du Périphérique' } : row))
    const { page, problems } = await openPage({ shell: { view: { ...list, transfers: rows }, artwork: null } })
    await page.goto(`${server.origin}/`)
    const row = `[data-transfer][data-key="${rows[0].id}"] [data-organization]`
    await page.locator(row).waitFor()
    assert.equal(await readsLeftToRight(page, row, 'Les Films du Périphérique'), true, 'the organisation of the row')
    await page.screenshot({ path: join(SHOTS, 'override-list.png') })

    const card = account.card
    const invitation = card.invitations[0]
    const hostileAccount = {
      ...account,
      card: { ...card, invitations: [{ ...invitation, email: '\u202eeve@north.example' }, ...card.invitations.slice(1)] },
    }
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), hostileAccount)
    const line = `[data-member-invitation][data-key="${invitation.id}"]`
    await page.locator(line).waitFor()
    assert.equal(await readsLeftToRight(page, line, invitation.roleLabel), true, 'the role beside the address')
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('draws every selector like a field and names the whole e-mail of the account', async () => {
    const { page, problems } = await openPage()
    for (const [name, selector] of [['account', 'main select'], ['listFiltered', 'select[data-filter]']]) {
      await page.goto(`${server.origin}/?fixture=${name}`)
      await page.locator(selector).first().waitFor()
      const looks = await page.locator(selector).evaluateAll((all) =>
        all.map((el) => {
          const style = getComputedStyle(el)
          return [style.appearance, style.backgroundColor, style.borderTopColor, style.backgroundImage.startsWith('url(')]
        }),
      )
      for (const look of looks) assert.deepEqual(look, ['none', 'rgb(255, 255, 255)', 'rgb(201, 211, 204)', true], name)
    }
    const email = page.locator('[data-account-email]')
    assert.equal(await email.getAttribute('title'), await email.textContent())
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('lets no outside text widen any screen, at the window’s width or a narrow one', async () => {
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    const widened = []
    for (const width of [1120, 720]) {
      await page.setViewportSize({ width, height: 820 })
      for (const name of samples.SAMPLE_NAMES) {
        const view = hostileView(samples.sampleNamed(name).view)
        await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, artworkGeneration: -1 })
        await page.waitForFunction((screen) => document.querySelector('main')?.dataset.screen === screen, view.screen)
        const wide = await page.evaluate(() => {
          const fits = (el) => el.scrollWidth <= el.clientWidth + 1
          const scroller = document.querySelector('main > div')
          const dialog = document.querySelector('[role=alertdialog]')
          return [
            ['document', document.documentElement.scrollWidth <= window.innerWidth],
            ['sidebar', fits(document.querySelector('[data-sidebar]'))],
            ['main', fits(document.querySelector('main'))],
            ['content', fits(scroller)],
            ['footer', fits(document.querySelector('footer'))],
            ['dialog', !dialog || (fits(dialog) && dialog.getBoundingClientRect().right <= window.innerWidth)],
          ]
            .filter(([, ok]) => !ok)
            .map(([part]) => part)
        })
        if (wide.length > 0) widened.push(`${name} at ${width}: ${wide.join(', ')}`)
        if (width === 720 && ['account', 'listAuthorizations', 'transfer', 'folderUpload'].includes(name)) {
          await page.screenshot({ path: join(SHOTS, `hostile-${name}-720.png`) })
        }
      }
    }
    assert.deepEqual(widened, [])
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('long lists', () => {
  const longView = (sample, count, round = 0) => ({
    ...sample.view,
    transfers: Array.from({ length: count }, (_, i) => ({
      ...sample.view.transfers[i % sample.view.transfers.length],
      id: `row-${i}`,
      title: `Film ${i} · ${round}`,
      canRemove: i % 2 === 0,
    })),
  })
  const rendered = (page) =>
    page.evaluate(() =>
      [...document.querySelectorAll('[data-transfer]')].map((li) => ({
        key: li.dataset.key,
        setsize: li.getAttribute('aria-setsize'),
        posinset: li.getAttribute('aria-posinset'),
      })),
    )

  it('keeps only the rows on screen in the document and tells each row its place', async () => {
    const sample = samples.sampleNamed('list')
    const view = longView(sample, 20000)
    const { page, problems } = await openPage({ shell: { view, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-transfer][data-key="row-0"]').waitFor()
    const first = await rendered(page)
    assert.ok(first.length > 3 && first.length < 60, `rows in the document: ${first.length}`)
    first.forEach((row, i) => {
      assert.equal(row.key, `row-${i}`)
      assert.equal(row.setsize, '20000')
      assert.equal(row.posinset, String(i + 1))
    })

    // The end of the list is reached by scrolling, and the rows there are in their places.
    await page.evaluate(() => {
      const scroller = document.querySelector('[data-main-scroll]')
      scroller.scrollTop = scroller.scrollHeight
    })
    await page.locator('[data-transfer][data-key="row-19999"]').waitFor()
    const last = await rendered(page)
    assert.ok(last.length < 60, `rows in the document at the end: ${last.length}`)
    assert.equal(last.at(-1).posinset, '20000')
    const box = await page.locator('[data-transfer][data-key="row-19999"]').boundingBox()
    const viewport = page.viewportSize()
    assert.ok(box && box.y >= 0 && box.y + box.height <= viewport.height, JSON.stringify(box))

    // The list shrinks: the remaining rows are rendered whole, without places.
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), longView(sample, 5, 1))
    await page.waitForFunction(() => document.querySelectorAll('[data-transfer]').length === 5)
    assert.equal(await page.locator('[data-virtual-list]').count(), 0)
    assert.equal(await page.locator('[data-transfer][aria-setsize]').count(), 0)
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('walks a long list in order with Tab, beyond the rows first on screen', async () => {
    const sample = samples.sampleNamed('list')
    const { page, problems } = await openPage({ shell: { view: longView(sample, 5000), artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-transfer][data-key="row-0"]').waitFor()
    const initially = (await rendered(page)).length
    await page.locator('[data-transfer][data-key="row-0"] button').first().focus()
    const visited = []
    for (let i = 0; i < initially * 3; i++) {
      await page.keyboard.press('Tab')
      const key = await page.evaluate(() => document.activeElement?.closest('[data-transfer]')?.dataset.key ?? null)
      assert.notEqual(key, null, `the focus left the list after ${visited.join(', ')}`)
      visited.push(Number(key.slice('row-'.length)))
    }
    // Each row is reached in list order, none skipped: a row's open button, then its remove
    // link when it has one.
    for (let i = 1; i < visited.length; i++) {
      assert.ok(visited[i] === visited[i - 1] || visited[i] === visited[i - 1] + 1, visited.join(', '))
    }
    assert.ok(visited.at(-1) > initially + OVERSCAN_AT_LEAST, `reached row ${visited.at(-1)} of ${initially} first rendered`)
    // The focused row is on screen.
    const focused = await page.evaluate(() => document.activeElement.getBoundingClientRect().toJSON())
    assert.ok(focused.top >= 0 && focused.bottom <= page.viewportSize().height, JSON.stringify(focused))
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('applies a view in which one row of 20,000 changed (printed)', async () => {
    const sample = samples.sampleNamed('list')
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    const base = longView(sample, 20000)
    // Only row 1 differs from one view to the next.
    const withRowTitle = (title) => {
      const transfers = [...base.transfers]
      transfers[1] = { ...transfers[1], title }
      return { ...base, transfers }
    }
    const deliver = (rowTitle) =>
      page.evaluate(
        ({ text, rowTitle }) =>
          new Promise((done) => {
            const start = performance.now()
            window.__REELHAUL__.__emit('view', JSON.parse(text))
            const check = () => {
              if (document.querySelector('[data-transfer][data-key="row-1"]')?.textContent?.includes(rowTitle)) {
                requestAnimationFrame(() => done(performance.now() - start))
              } else {
                requestAnimationFrame(check)
              }
            }
            check()
          }),
        { text: JSON.stringify(withRowTitle(rowTitle)), rowTitle },
      )
    const firstView = await deliver('first')
    const changed = []
    for (let round = 1; round <= 7; round++) changed.push(await deliver(`round ${round}`))
    const median = [...changed].sort((x, y) => x - y)[3]
    console.log(`# 20,000 rows: first view parsed, applied and painted in ${firstView.toFixed(0)} ms; ` +
      `a view with one changed row: median ${median.toFixed(1)} ms`)
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('performance (printed, not asserted)', () => {
  it('applies a new view of 500 rows and weighs the script and style sheet', async () => {
    const sample = samples.sampleNamed('list')
    const rows = (round) =>
      Array.from({ length: 500 }, (_, i) => ({
        ...sample.view.transfers[i % sample.view.transfers.length],
        id: `row-${i}`,
        posterKey: `poster-${i % 6}`,
        title: `Film ${i} · ${round}`,
        statusLabel: `Envoi · ${(i + round) % 100} %`,
        percent: (i + round) % 100,
        fraction: ((i + round) % 100) / 100,
      }))
    const first = { ...sample.view, transfers: rows(0) }
    const artwork = {
      generation: first.artworkGeneration,
      ...sample.images,
      thumbnails: Array.from({ length: 6 }, (_, i) => ({ key: `poster-${i}`, image: sample.images.thumbnails[i % sample.images.thumbnails.length].image })),
    }
    const { page, problems } = await openPage({ shell: { view: first, artwork } })
    await page.goto(`${server.origin}/`)
    // 500 rows are a long list: only the rows on screen (and a margin) are in the document, so
    // the rows changed below are near the top.
    await page.locator('[data-virtual-list] [data-transfer][data-key="row-2"]').waitFor()
    // For a fresh view in which one row's progress moved (what a running transfer
    // publishes) and one in which every row changed: the wall time from the event to the
    // laid-out page, and the main thread's script, style and layout time for it as Chromium
    // counts them (the wall time also holds whatever else the machine was doing).
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Performance.enable')
    const metrics = async () =>
      Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]))
    // The views are handed to the page first, so that only applying them is measured.
    const apply = async (view, rowId, text) => {
      await page.evaluate((next) => {
        window.__next = next
      }, view)
      const before = await metrics()
      const wall = await page.evaluate(
        ({ rowId, text }) =>
          new Promise((done) => {
            const start = performance.now()
            const observer = new MutationObserver(() => {
              if (document.querySelector(`[data-transfer][data-key="${rowId}"]`)?.textContent?.includes(text)) {
                observer.disconnect()
                document.body.getBoundingClientRect()
                done(performance.now() - start)
              }
            })
            observer.observe(document.getElementById('root'), { subtree: true, childList: true, characterData: true })
            window.__REELHAUL__.__emit('view', window.__next)
          }),
        { rowId, text },
      )
      const after = await metrics()
      const work = ['ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration'].reduce(
        (sum, name) => sum + (after[name] - before[name]) * 1000,
        0,
      )
      return { wall, work }
    }
    const median = (list) => [...list].sort((x, y) => x - y)[Math.floor(list.length / 2)]
    const oneRow = []
    const allRows = []
    // The first rounds warm the script engine up, as the first views of a session do.
    for (let round = 1; round <= 15; round++) {
      const transfers = rows(0)
      transfers[2] = { ...transfers[2], statusLabel: `Envoi · ${round} ‰`, fraction: round / 1000 }
      const measure = await apply({ ...sample.view, transfers }, 'row-2', `Envoi · ${round} ‰`)
      if (round > 6) oneRow.push(measure)
    }
    for (let round = 1; round <= 5; round++) {
      allRows.push(await apply({ ...sample.view, transfers: rows(round) }, 'row-3', `Film 3 · ${round}`))
    }
    const report = (label, list) =>
      console.log(
        `# applying a new view of 500 rows, ${label}: main-thread work median ${median(list.map((r) => r.work)).toFixed(1)} ms, ` +
          `wall time median ${median(list.map((r) => r.wall)).toFixed(1)} ms`,
      )
    report('one row changed', oneRow)
    report('every row changed', allRows)

    const assets = readdirSync(join(UI, 'dist/assets')).filter((f) => /\.(js|css)$/.test(f))
    const compressed = assets.reduce((sum, f) => sum + gzipSync(readFileSync(join(UI, 'dist/assets', f)), { level: 9 }).length, 0)
    console.log(`# script and style sheet, gzip-compressed: ${(compressed / 1000).toFixed(1)} kB`)
    assert.equal(assets.length, 3, assets.join(', '))
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('screenshots', () => {
  it('saves list, transfer, refused, sign-in code and account in four languages', async () => {
    for (const name of ['list', 'transfer', 'refusedArrival', 'signInCode', 'account', 'listAuthorizations', 'folderUnchecked', 'long', 'listRefused', 'listLoading', 'listLoadFailed']) {
      const sample = samples.sampleNamed(name)
      const { page, problems } = await openPage({ shell: { view: sample.view, artwork: artworkOf(sample) } })
      await page.emulateMedia({ reducedMotion: 'reduce' })
      await page.goto(`${server.origin}/`)
      await page.locator('[data-sidebar]').waitFor()
      for (const locale of ['fr', 'en', 'es', 'de']) {
        await page.evaluate((view) => window.__REELHAUL__.__emit('view', view), inLanguage(sample.view, locale))
        await page.waitForFunction((lang) => document.documentElement.lang === lang, locale)
        await page.evaluate(() => document.fonts.ready)
        await page.screenshot({ path: join(SHOTS, `${name}-${locale}.png`) })
        // The three screens a person sees most, also in the smallest and a large window.
        if (!['list', 'transfer', 'account'].includes(name)) continue
        for (const [width, height] of [[800, 600], [1920, 1080]]) {
          await page.setViewportSize({ width, height })
          await page.screenshot({ path: join(SHOTS, `${name}-${locale}-${width}x${height}.png`) })
        }
        await page.setViewportSize({ width: 1120, height: 820 })
      }
      assert.deepEqual(problems, [], name)
      await page.close()
    }
    console.log(`# screenshots in ${SHOTS}`)
  })
})

// The page for keyboard and screen-reader users: the focus ring drawn whole, the focus kept
// where the person continues after each action, and long texts at any size.

const MINT = [0x91, 0xc8, 0xba]
const ACCENT = [0x16, 0x77, 0x6f]

/// How much of each side of the element a ring of `colour` covers: for every pixel along a
/// side (corners left out), whether a pixel of that colour lies within 4 px across the edge,
/// inside or out.
async function ringCover(page, decoder, locator, colour) {
  const box = await locator.boundingBox()
  const pad = 6
  const clip = { x: Math.max(0, box.x - pad), y: Math.max(0, box.y - pad) }
  clip.width = Math.min(page.viewportSize().width, box.x + box.width + pad) - clip.x
  clip.height = Math.min(page.viewportSize().height, box.y + box.height + pad) - clip.y
  const png = (await page.screenshot({ clip })).toString('base64')
  const edges = { left: box.x - clip.x, top: box.y - clip.y, right: box.x - clip.x + box.width, bottom: box.y - clip.y + box.height }
  return decoder.evaluate(
    async ({ png, edges, mint }) => {
      const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob())
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height)
      const context = canvas.getContext('2d')
      context.drawImage(bitmap, 0, 0)
      const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height)
      const isMint = (x, y) => {
        if (x < 0 || y < 0 || x >= width || y >= height) return false
        const at = (Math.round(y) * width + Math.round(x)) * 4
        return mint.every((value, i) => Math.abs(data[at + i] - value) <= 24)
      }
      const across = [-4, -3, -2, -1, 0, 1, 2, 3]
      const cover = (from, to, hit) => {
        // Rounded corners left out: up to 14 px, less on a small control.
        const corner = Math.min(14, (to - from) / 4)
        let hits = 0
        let all = 0
        for (let p = from + corner; p < to - corner; p++, all++) if (across.some((d) => hit(p, d))) hits++
        return Math.round((hits / all) * 100) / 100
      }
      return {
        top: cover(edges.left, edges.right, (x, d) => isMint(x, edges.top + d)),
        bottom: cover(edges.left, edges.right, (x, d) => isMint(x, edges.bottom + d)),
        left: cover(edges.top, edges.bottom, (y, d) => isMint(edges.left + d, y)),
        right: cover(edges.top, edges.bottom, (y, d) => isMint(edges.right + d, y)),
      }
    },
    { png, edges, mint: colour },
  )
}

/// WCAG's contrast ratio of two sRGB colours ([r, g, b], 0 to 255).
function contrast(a, b) {
  const luminance = ([r, g, b]) => {
    const linear = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4)
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b)
  }
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x)
  return (high + 0.05) / (low + 0.05)
}

/// The focus ring of a control as drawn: the pixels that focusing changed along the row
/// through the middle of the control, on its left and right edges (up to 8 px either side),
/// with the colour of the ring there and of the unchanged pixels just inside and just outside
/// it. A side is null where focusing changed nothing.
async function ringSides(page, decoder, locator) {
  await page.keyboard.press('Shift')
  await locator.focus()
  const box = await locator.boundingBox()
  const pad = 8
  const clip = { x: Math.max(0, box.x - pad), y: Math.floor(box.y + box.height / 2), width: 0, height: 1 }
  clip.width = Math.min(page.viewportSize().width, box.x + box.width + pad) - clip.x
  const shot = async () => (await page.screenshot({ clip })).toString('base64')
  const focused = await shot()
  await locator.evaluate((el) => el.blur())
  const plain = await shot()
  const edges = { left: Math.round(box.x - clip.x), right: Math.round(box.x - clip.x + box.width) - 1 }
  return decoder.evaluate(
    async ({ focused, plain, edges, pad }) => {
      const pixels = async (png) => {
        const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob())
        const context = new OffscreenCanvas(bitmap.width, 1).getContext('2d')
        context.drawImage(bitmap, 0, 0)
        const { data, width } = context.getImageData(0, 0, bitmap.width, 1)
        return Array.from({ length: width }, (_, x) => [data[x * 4], data[x * 4 + 1], data[x * 4 + 2]])
      }
      const [on, off] = [await pixels(focused), await pixels(plain)]
      const changed = (x) => on[x] && off[x] && on[x].some((v, i) => Math.abs(v - off[x][i]) > 8)
      // From `edge` towards the inside (`inward` +1 or -1): the ring is the run of changed
      // pixels found within `pad` px of the edge on either side.
      const side = (edge, inward) => {
        let x = edge - inward * pad
        const stop = edge + inward * pad
        while (x !== stop && !changed(x)) x += inward
        if (x === stop) return null
        const outside = on[x - inward]
        const run = []
        while (x !== stop && changed(x)) {
          run.push(on[x])
          x += inward
        }
        // The ring's own colour: the middle of its run (its edges are blended).
        return { ring: run[Math.floor(run.length / 2)], inside: on[x], outside, width: run.length }
      }
      return { left: side(edges.left, 1), right: side(edges.right, -1) }
    },
    { focused, plain, edges, pad },
  )
}

/// Waits until the focused element matches the selector (and, when given, shows the text);
/// on failure, says what has the focus.
async function assertFocus(page, selector, text, what) {
  const matches = ({ selector, text }) => {
    const el = document.activeElement
    return !!el && el !== document.body && el.matches(selector) && (text === undefined || el.textContent.trim() === text)
  }
  try {
    await page.waitForFunction(matches, { selector, text }, { timeout: 5000 })
  } catch {
    const focused = await page.evaluate(() => {
      const el = document.activeElement
      return el ? `${el.tagName.toLowerCase()} "${el.textContent.trim().slice(0, 60)}"` : 'nothing'
    })
    assert.fail(`${what}: the focus is on ${focused}, not on ${selector}${text === undefined ? '' : ` "${text}"`}`)
  }
}

describe('for keyboard and screen-reader users', () => {
  it('draws the whole focus ring of a list row, card buttons, a dialog button, the back link and the account block', async () => {
    const { page, problems } = await openPage()
    const decoder = await browser.context.newPage()
    const cases = [
      { sample: 'list', control: '[data-transfer] > button', colour: ACCENT },
      { sample: 'folderReady', control: 'button[data-start]', colour: ACCENT },
      { sample: 'transfer', control: 'main[data-card=transfer] button', colour: ACCENT },
      { sample: 'listConfirm', control: '[role=alertdialog] button', colour: ACCENT },
      // At the scrolling column's left edge.
      { sample: 'account', control: '[data-main-scroll] > div > button', colour: ACCENT },
      { sample: 'list', control: '[data-sidebar] [data-account-link]', colour: MINT },
    ]
    const torn = []
    for (const c of cases) {
      await page.goto(`${server.origin}/?fixture=${c.sample}`)
      const control = page.locator(c.control).first()
      await control.waitFor()
      await page.evaluate(() => document.fonts.ready)
      // A key first, so that the focus shows as a keyboard user sees it.
      await page.keyboard.press('Shift')
      await control.focus()
      const cover = await ringCover(page, decoder, control, c.colour)
      if (Object.values(cover).some((part) => part < 0.95)) torn.push(`${c.sample} ${c.control}: ${JSON.stringify(cover)}`)
      if (c.control === '[data-transfer] > button') await page.screenshot({ path: join(SHOTS, 'list-focused-row.png') })
    }
    assert.deepEqual(torn, [], 'sides of a ring not drawn (share of each side in its colour)')
    await decoder.close()
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('draws every control\'s focus ring apart from the control and from what is around it', async () => {
    const { page, problems } = await openPage()
    const decoder = await browser.context.newPage()
    // Light and dark surfaces, every kind of control: buttons of each variant, the checkbox
    // checked and unchecked, fields, selectors, text links, rows, toggles, the sidebar's.
    const samplesWith = ['folderReady', 'folderUnchecked', 'folderUpload', 'transfer', 'list', 'listConfirm', 'account', 'signInPrefilled', 'authorizationFull', 'long']
    const faint = []
    let checked = 0
    // Controls drawn alike (tag, classes, state and the surface beneath) are checked once.
    const seen = new Set()
    for (const name of samplesWith) {
      await page.goto(`${server.origin}/?fixture=${name}`)
      await page.locator('[data-sidebar]').waitFor()
      await page.evaluate(() => document.fonts.ready)
      const looks = await page.evaluate(() => {
        const surface = (el) => {
          for (let at = el.parentElement; at; at = at.parentElement) {
            const colour = getComputedStyle(at).backgroundColor
            if (colour !== 'rgba(0, 0, 0, 0)' && colour !== 'transparent') return colour
          }
          return 'none'
        }
        const all = [...document.querySelectorAll('button, input, select, textarea, [role=checkbox]')]
        const shown = all.filter((el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0 && getComputedStyle(el).opacity !== '0')
        shown.forEach((el, i) => (el.dataset.ringCase = String(i)))
        return shown.map((el) => `${el.tagName} ${el.className} ${el.getAttribute('data-state')} ${surface(el)}`)
      })
      for (let i = 0; i < looks.length; i++) {
        if (seen.has(looks[i])) continue
        seen.add(looks[i])
        const control = page.locator(`[data-ring-case="${i}"]`)
        // Behind an open dialog, nothing takes the focus.
        if (!(await control.evaluate((el) => (el.focus(), document.activeElement === el)))) continue
        const what = `${name}: ${await control.evaluate((el) => `${el.tagName.toLowerCase()}${el.getAttribute('role') ? `[${el.getAttribute('role')}]` : ''} "${(el.textContent || el.getAttribute('aria-label') || el.name || '').trim().slice(0, 30)}"`)}`
        if (name === 'folderReady' && (await control.getAttribute('role')) === 'checkbox') {
          assert.equal(await control.getAttribute('data-state'), 'checked')
          await control.focus()
          const box = await control.boundingBox()
          await page.screenshot({ path: join(SHOTS, 'focus-checked-box.png'), clip: { x: box.x - 40, y: box.y - 24, width: 420, height: box.height + 48 } })
        }
        const sides = await ringSides(page, decoder, control)
        for (const [where, side] of Object.entries(sides)) {
          if (side === null) {
            faint.push(`${what}, ${where}: no ring`)
            continue
          }
          const against = { inside: contrast(side.ring, side.inside), outside: contrast(side.ring, side.outside) }
          if (against.inside < 3 || against.outside < 3) {
            faint.push(`${what}, ${where}: ring ${side.ring} against ${side.inside} inside ${against.inside.toFixed(2)}, ${side.outside} outside ${against.outside.toFixed(2)}`)
          }
        }
        checked++
      }
    }
    assert.ok(checked >= 20, `only ${checked} kinds of control checked`)
    assert.deepEqual(faint, [], 'focus rings that do not stand apart (3:1) from the control or from what is around it')
    await decoder.close()
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('keeps the focus where the person continues after each action', async () => {
    const view = (name) => samples.sampleNamed(name).view
    const withCard = (name, card) => ({ ...view(name), card: { ...view(name).card, ...card } })
    const fr = (key) => JSON.parse(readFileSync(join(ROOT, 'desktop/core/catalogs/fr.json'), 'utf8'))[key]
    const list = view('list')
    const removed = list.transfers[1].id
    const cases = [
      {
        what: 'the e-mail sent: the code field',
        first: view('signInPrefilled'),
        act: async (page) => {
          await page.locator('input[name=email]').focus()
          await page.keyboard.press('Enter')
        },
        views: [withCard('signInPrefilled', { busy: true }), withCard('signInCode', { busy: true }), view('signInCode')],
        focus: 'input[name=code]',
      },
      {
        what: 'a wrong code: the code field',
        first: view('signInCode'),
        act: async (page) => {
          await page.locator('input[name=code]').fill('123456')
          await page.keyboard.press('Enter')
        },
        views: [withCard('signInCode', { busy: true }), view('signInWrongCode')],
        focus: 'input[name=code]',
      },
      {
        what: 'a delivery opened: its heading',
        first: list,
        act: async (page) => {
          await page.locator('[data-transfer] > button').first().focus()
          await page.keyboard.press('Enter')
        },
        views: [view('folderReady')],
        focus: 'main h1',
        text: view('folderReady').film.title,
      },
      {
        what: 'the upload started: the pause button',
        first: view('folderReady'),
        act: async (page) => {
          await page.locator('button[data-start]').focus()
          await page.keyboard.press('Enter')
        },
        views: [withCard('folderReady', { canStart: false }), view('transfer')],
        focus: 'main button',
        text: fr('ui.transfer.pause'),
      },
      {
        what: 'paused: the resume button',
        first: view('transfer'),
        act: async (page) => {
          await page.getByRole('button', { name: fr('ui.transfer.pause') }).focus()
          await page.keyboard.press('Enter')
        },
        views: [withCard('transfer', { canPause: false, pausing: true }), view('paused')],
        focus: 'main button',
        text: fr('folder.resume'),
      },
      {
        what: 'resumed: the pause button',
        first: view('paused'),
        act: async (page) => {
          await page.getByRole('button', { name: fr('folder.resume') }).focus()
          await page.keyboard.press('Enter')
        },
        views: [view('transfer')],
        focus: 'main button',
        text: fr('ui.transfer.pause'),
      },
      {
        what: 'another language: the language selector',
        first: view('account'),
        act: async (page) => {
          await page.locator('select[data-language]').focus()
          await page.keyboard.press('ArrowDown')
          await page.keyboard.press('Enter')
        },
        views: [withCard('account', { busy: true }), inLanguage(view('account'), 'en')],
        focus: 'select[data-language]',
      },
      {
        what: 'the account opened from the sidebar: its heading',
        first: list,
        act: async (page) => {
          await page.locator('[data-account-link]').focus()
          await page.keyboard.press('Enter')
        },
        views: [view('account')],
        focus: 'main h1',
        text: fr('account.title'),
      },
      {
        what: 'signed out: the sign-in heading',
        first: view('account'),
        act: async (page) => {
          await page.getByRole('button', { name: fr('ui.account.sign_out') }).focus()
          await page.keyboard.press('Enter')
        },
        views: [withCard('account', { busy: true }), view('signIn')],
        focus: 'main h1',
        text: fr('ui.sign_in.title'),
      },
      {
        what: 'a question cancelled: the remove link that asked it',
        first: list,
        act: async (page) => {
          await page.locator(`[data-transfer][data-key="${removed}"] button`).nth(1).focus()
          await page.keyboard.press('Enter')
        },
        views: [view('listConfirm')],
        then: async (page) => {
          await page.locator('[role=alertdialog]').waitFor()
          await page.keyboard.press('Escape')
        },
        after: [list],
        focus: `[data-transfer][data-key="${removed}"] button:not([aria-labelledby])`,
      },
      {
        what: 'a question answered: the list’s heading',
        first: list,
        act: async (page) => {
          await page.locator(`[data-transfer][data-key="${removed}"] button`).nth(1).focus()
          await page.keyboard.press('Enter')
        },
        views: [view('listConfirm')],
        then: async (page) => {
          await page.locator('[role=alertdialog]').waitFor()
          await page.getByRole('button', { name: list.texts.remove, exact: true }).last().press('Enter')
        },
        after: [{ ...list, transfers: list.transfers.filter((row) => row.id !== removed) }],
        focus: 'main h1',
        text: list.texts.title,
      },
    ]
    for (const c of cases) {
      const { page, problems } = await openPage({ shell: { view: c.first, artwork: null } })
      await page.goto(`${server.origin}/`)
      await page.locator('[data-sidebar]').waitFor()
      await c.act(page)
      const emit = async (views) => {
        for (const next of views) {
          await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), next)
          // Each view is shown before the next comes, as the program's are.
          await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))))
        }
      }
      await emit(c.views)
      if (c.then) {
        await c.then(page)
        await emit(c.after)
      }
      await assertFocus(page, c.focus, c.text, c.what)
      assert.deepEqual(problems, [], c.what)
      await page.close()
    }
  })

  it('reads the transfer figures when asked, a step’s outcome, and a row’s status once', async () => {
    const en = JSON.parse(readFileSync(join(ROOT, 'desktop/core/catalogs/en.json'), 'utf8'))
    const transfer = inLanguage(samples.sampleNamed('transfer').view, 'en')
    const { page, problems } = await openPage({ shell: { view: transfer, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-figures]').waitFor()
    // One group named by the figures, read when asked: not a live region, which would say
    // them at every tick.
    const { card } = transfer
    const figures = [`${card.percent}%`, card.sizeLabel, card.rate, card.remaining].join(' ')
    const snapshot = await page.locator('main').ariaSnapshot()
    assert.ok(snapshot.includes(`group "${figures}"`), snapshot)
    assert.equal(await page.locator('[data-figures]').evaluate((el) => el.closest('[aria-live], [role=status], [role=alert]')), null)

    // A failed step says so, in the list of steps and once when it changes.
    const interrupted = inLanguage(samples.sampleNamed('interrupted').view, 'en')
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), interrupted)
    const failed = interrupted.steps.find((step) => step.status === 'failed')
    const said = `${failed.label}, ${en['ui.step.failed']}`
    await page.waitForFunction((said) => document.querySelector('[data-step-outcome]')?.textContent === said, said)
    assert.equal(await page.locator('[data-step-outcome]').getAttribute('role'), 'status')
    const steps = (await page.locator('[data-sidebar] ol').ariaSnapshot()).replaceAll(' ,', ',')
    assert.ok(steps.includes(said), steps)

    // A row's name says its status once, though its bar repeats it.
    const list = samples.sampleNamed('list').view
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), list)
    await page.locator('[data-transfer]').first().waitFor()
    for (const row of list.transfers) {
      const name = await page.locator(`[data-transfer][data-key="${row.id}"] > button`).first().ariaSnapshot()
      const line = name.split('\n')[0]
      assert.equal(line.split(row.statusLabel).length - 1, 1, `${row.id}: ${line}`)
      assert.ok(line.includes(row.title), line)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('long texts at any size', () => {
  /// Elements wider than their box (outside their parent's box where the parent lets them
  /// show), boxes that scroll sideways, and separators that start a line.
  const inspect = () => {
    const name = (el) => {
      const marks = [...el.attributes].filter((a) => a.name.startsWith('data-')).map((a) => `[${a.name}]`).join('')
      return `${el.tagName.toLowerCase()}${marks}${el.className && typeof el.className === 'string' ? `.${el.className.split(' ').slice(0, 4).join('.')}` : ''}`
    }
    const path = (el) => [el.parentElement && name(el.parentElement), name(el)].filter(Boolean).join(' > ')
    const wide = []
    for (const el of document.querySelectorAll('body *')) {
      const style = getComputedStyle(el)
      if (style.display === 'none' || style.display === 'contents') continue
      if (['auto', 'scroll'].includes(style.overflowX) && el.scrollWidth > el.clientWidth + 1) wide.push(`${path(el)} scrolls sideways`)
      const parent = el.parentElement
      if (!parent || ['absolute', 'fixed'].includes(style.position) || getComputedStyle(parent).overflowX !== 'visible') continue
      const box = el.getBoundingClientRect()
      const room = parent.getBoundingClientRect()
      if (box.width > 0 && (box.right > room.right + 1 || box.left < room.left - 1)) wide.push(`${path(el)} is wider than its box`)
    }
    if (document.documentElement.scrollWidth > window.innerWidth) wide.push('the document scrolls sideways')

    // A separator starts a line when the text before it (in the same block) ends on another
    // line, or nothing comes before it.
    const starting = []
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT)
    const texts = []
    for (let node = walker.nextNode(); node; node = walker.nextNode()) texts.push(node)
    const charBox = (node, at) => {
      const range = document.createRange()
      range.setStart(node, at)
      range.setEnd(node, at + 1)
      return range.getClientRects()[0]
    }
    texts.forEach((node, index) => {
      for (let at = node.data.indexOf('·'); at >= 0; at = node.data.indexOf('·', at + 1)) {
        const dot = charBox(node, at)
        if (!dot) continue
        const block = node.parentElement.closest('p, li, button, section, label, [role=alertdialog], div')
        // The previous visible character of the same block.
        let before = null
        for (let i = index, from = at - 1; i >= 0 && !before; i--, from = i >= 0 ? texts[i].data.length - 1 : 0) {
          const text = texts[i]
          if (!block.contains(text)) break
          for (let j = from; j >= 0 && !before; j--) {
            if (/\s/.test(text.data[j])) continue
            const box = charBox(text, j)
            if (box && box.width > 0) before = box
          }
        }
        const middle = (box) => (box.top + box.bottom) / 2
        if (!before || Math.abs(middle(before) - middle(dot)) > dot.height / 2) {
          starting.push(`"${(node.parentElement.closest('p, li, button, section, div')?.textContent ?? '').slice(0, 60)}…"`)
        }
      }
    })
    return { wide: [...new Set(wide)], starting: [...new Set(starting)] }
  }

  it('widens no box and starts no line with a separator, with outside texts of any length, in four languages and three sizes', async () => {
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.evaluate(() => document.fonts.ready)
    const found = []
    for (const [width, height] of [[800, 600], [1120, 820], [1920, 1080]]) {
      await page.setViewportSize({ width, height })
      for (const locale of ['fr', 'en', 'es', 'de']) {
        for (const name of samples.SAMPLE_NAMES) {
          const sample = inLanguage(samples.sampleNamed(name).view, locale)
          for (const [kind, view] of [['', sample], ['long texts, ', hostileView(sample)]]) {
            await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, artworkGeneration: -1 })
            await page.waitForFunction(
              ({ screen, locale }) => document.querySelector('main')?.dataset.screen === screen && document.documentElement.lang === locale,
              { screen: view.screen, locale },
            )
            const { wide, starting } = await page.evaluate(inspect)
            for (const what of wide) found.push(`${name}, ${kind}${locale}, ${width}x${height}: ${what}`)
            for (const what of starting) found.push(`${name}, ${kind}${locale}, ${width}x${height}: a line starts with "·" in ${what}`)
          }
        }
      }
    }
    // Each fault once, with where it was first seen and how often.
    const faults = new Map()
    for (const line of found) {
      const [where, what] = line.split(/: (.*)/s)
      const seen = faults.get(what) ?? { first: where, count: 0 }
      seen.count++
      faults.set(what, seen)
    }
    assert.deepEqual([...faults].map(([what, seen]) => `${what} (${seen.first}, ${seen.count} times)`), [])
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('widens no box in the window’s own web view (WebKitGTK) either, with outside texts of any length', async (t) => {
    // The window's engine lays some things out otherwise: it counted a selector's longest
    // option in the screen's scrolling width, which Chromium does not.
    const typelib = '/usr/lib/x86_64-linux-gnu/girepository-1.0/WebKit2-4.1.typelib'
    if (!existsSync('/usr/bin/xvfb-run') || !existsSync(typelib)) return t.skip('no WebKitGTK introspection or Xvfb here')
    const folder = mkdtempSync(join(tmpdir(), 'reelhaul-webkit-'))
    const names = ['account', 'listOrganizations', 'listFiltered', 'listAuthorizations', 'transfer']
    const views = names.map((name) => ({ ...hostileView(inLanguage(samples.sampleNamed(name).view, 'de')), artworkGeneration: -1 }))
    // Each view in turn, each inspected once shown.
    const expression = join(folder, 'inspect.js')
    writeFileSync(
      expression,
      `(async () => {
        const inspect = ${inspect.toString()}
        const views = ${JSON.stringify(views)}
        const found = { wide: [], starting: [] }
        for (const view of views) {
          window.__REELHAUL__.__emit('view', view)
          while (document.querySelector('main')?.dataset.screen !== view.screen || document.documentElement.lang !== view.locale) {
            await new Promise((resolve) => setTimeout(resolve, 20))
          }
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
          const { wide, starting } = inspect()
          for (const what of wide) found.wide.push(view.screen + ' ' + (view.card?.kind ?? '') + ': ' + what)
          for (const what of starting) found.starting.push(view.screen + ' ' + (view.card?.kind ?? '') + ': ' + what)
        }
        return found
      })()`,
    )
    const shell = join(folder, 'shell.js')
    writeFileSync(shell, fakeShellScript(views[0], null))
    const found = []
    try {
      for (const [width, height] of [[800, 600], [1120, 820]]) {
        const { stdout } = await execFileAsync(
          'xvfb-run',
          ['-a', '/usr/bin/python3', join(UI, 'browser/webkit_probe.py'), `${server.origin}/`, String(width), String(height), shell, expression],
          { timeout: 120_000 },
        )
        const { wide, starting } = JSON.parse(stdout)
        for (const what of [...wide, ...starting]) found.push(`${width}x${height}, ${what}`)
      }
    } finally {
      rmSync(folder, { recursive: true, force: true })
    }
    assert.deepEqual(found, [])
  })

  it('keeps a row’s organisation in view beside a long recipient, with the whole line as tooltip', async () => {
    const list = samples.sampleNamed('list').view
    const long = 'Cinémathèque régionale des Hauts-de-France, salle Jean Epstein, '.repeat(4).trim()
    const cases = [
      { recipient: long, organization: 'Les Films du Quai' },
      { recipient: 'Ciné 104', organization: long },
      { recipient: long, organization: long },
      { recipient: 'Ciné 104', organization: 'Les Films du Quai' },
    ]
    const rows = cases.map((c, i) => ({ ...list.transfers[i % list.transfers.length], id: `row-${i}`, ...c }))
    const { page, problems } = await openPage({ shell: { view: { ...list, transfers: rows }, artwork: null } })
    await page.setViewportSize({ width: 800, height: 600 })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-transfer][data-key="row-3"]').waitFor()
    await page.evaluate(() => document.fonts.ready)
    for (const [i, c] of cases.entries()) {
      const line = page.locator(`[data-transfer][data-key="row-${i}"] [data-organization]`)
      assert.equal(await line.getAttribute('title'), `${c.recipient} · ${c.organization}`)
      const shown = await line.evaluate((el) => {
        const [recipient, organization] = el.querySelectorAll('bdi')
        const part = (bdi) => ({ whole: bdi.scrollWidth <= bdi.clientWidth, share: bdi.clientWidth / el.clientWidth })
        return { recipient: part(recipient), organization: part(organization) }
      })
      // Each name whole when it fits beside the other, else cut to no less than a fair share.
      for (const [which, text] of [['recipient', c.recipient], ['organization', c.organization]]) {
        const { whole, share } = shown[which]
        assert.ok(text !== long ? whole : share >= 0.3, `row ${i}, ${which}: ${JSON.stringify(shown[which])}`)
      }
    }
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('shows the account with long names and a delivery in a small window (screenshots)', async () => {
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.evaluate(() => document.fonts.ready)
    const account = samples.sampleNamed('account').view
    const long = (text) => `${text} ${'Cinémathèque-Régionale-des-Hauts-de-France '.repeat(10)}`.trim()
    const longNames = {
      ...account,
      card: {
        ...account.card,
        name: long(account.card.name ?? 'Claire'),
        organizations: account.card.organizations.map((org) => ({ ...org, name: long(org.name) })),
        members: account.card.members.map((member) => ({ ...member, email: long(member.email) })),
      },
    }
    await page.setViewportSize({ width: 1120, height: 820 })
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), hostileView(longNames))
    await page.locator('main[data-card=account]').waitFor()
    await page.screenshot({ path: join(SHOTS, 'account-long-names.png') })
    await page.setViewportSize({ width: 800, height: 600 })
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), samples.sampleNamed('transfer').view)
    await page.locator('main[data-card=transfer]').waitFor()
    await page.screenshot({ path: join(SHOTS, 'delivery-800x600.png') })
    // The account block (the way to sign out) is whole in view.
    const block = await page.locator('[data-account]').boundingBox()
    assert.ok(block.y >= 0 && block.y + block.height <= 600, JSON.stringify(block))
    assert.deepEqual(problems, [])
    await page.close()
  })
})

// The three window sizes a person meets (a small laptop, the window's own size, a large
// screen), each in the four languages.
const SIZES = [[800, 600], [1120, 820], [1920, 1080]]
const LOCALES = ['fr', 'en', 'es', 'de']

/// Shows each of the views in the page at each size and language, and calls `check` with the
/// page and where it is; a view is shown once its screen and language are on the page.
async function atEverySize(page, views, check) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height })
    for (const locale of LOCALES) {
      for (const [name, make] of Object.entries(views)) {
        const view = make(locale)
        await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, artworkGeneration: -1 })
        await page.waitForFunction(
          ({ screen, locale }) => document.querySelector('main')?.dataset.screen === screen && document.documentElement.lang === locale,
          { screen: view.screen, locale },
        )
        await page.evaluate(() => document.fonts.ready)
        await check(`${name}, ${locale}, ${width}x${height}`, view)
      }
    }
  }
}

/// Texts of any length where a service or a file names something: each name, title and
/// label that carries one replaced by `text` (the note's label keeps its own words; the
/// page's own texts stay).
function longNamesView(value, text, key = '', parent = null) {
  if (key === 'texts') return value
  if (typeof value === 'string') {
    if (key === 'label' && parent && 'placeholder' in parent) return `${value} ${text}`
    return LONG_NAME_KEYS.has(key) ? text : value
  }
  if (Array.isArray(value)) return value.map((item) => longNamesView(item, text, key, value))
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, longNamesView(v, text, k, value)]))
  }
  return value
}
const LONG_NAME_KEYS = new Set(['title', 'name', 'email', 'recipient', 'organization', 'partner', 'distributorName', 'device', 'invitedBy'])
const UNBROKEN = 'W'.repeat(400)
const LONG_LABEL = 'Cinémathèque régionale des Hauts-de-France, salle Jean Epstein '.repeat(18).slice(0, 1100).trim()

describe('at three window sizes in four languages', () => {
  it('keeps a row’s recipient, separator and organisation together on one line', async () => {
    const list = samples.sampleNamed('listOrganizations').view
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    const apart = []
    await atEverySize(page, { listOrganizations: (locale) => inLanguage(list, locale) }, async (where) => {
      const lines = await page.evaluate(() =>
        [...document.querySelectorAll('[data-transfer] [data-organization]')].map((line) => {
          // Where each text's glyphs are drawn, not the boxes around them.
          const glyphs = (node) => {
            const range = document.createRange()
            range.selectNodeContents(node)
            return range.getBoundingClientRect()
          }
          const [recipient, organization] = line.querySelectorAll('bdi')
          const separator = recipient.nextElementSibling
          const dot = glyphs(separator)
          return {
            text: line.textContent,
            before: Math.round(dot.left - glyphs(recipient).right),
            after: Math.round(glyphs(organization).left - dot.right),
            lines: new Set([recipient, separator, organization].map((el) => Math.round(glyphs(el).top))).size,
          }
        }),
      )
      assert.ok(lines.length > 0, `${where}: no row shows an organisation`)
      for (const line of lines) {
        if (Math.abs(line.before) > 1 || Math.abs(line.after) > 1 || line.lines !== 1) apart.push(`${where}: ${JSON.stringify(line)}`)
      }
    })
    assert.deepEqual(apart, [])
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('draws every side of the focus ring of each control, at the top and bottom of a scrolling part too', async () => {
    const names = ['listOrganizations', 'listAuthorizations', 'account', 'authorizationFull', 'folderUpload', 'long']
    const views = Object.fromEntries(names.map((name) => [name, (locale) => inLanguage(samples.sampleNamed(name).view, locale)]))
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    // The sides of the focused control's ring that a clipping box (a scrolling part, the
    // window) cuts, and the clipping box.
    const cutSides = () => {
      const el = document.activeElement
      if (!el || !el.matches('button, input, select, textarea, a[href], [role=checkbox]')) return null
      const style = getComputedStyle(el)
      // Rings drawn outside the box (a ring drawn inside is never cut by what holds it).
      const ring = style.boxShadow
        .split(/,(?![^(]*\))/)
        .filter((shadow) => !shadow.includes('inset'))
        .map((shadow) => /0px 0px 0px ([\d.]+)px/.exec(shadow))
        .reduce((width, m) => Math.max(width, m ? Number(m[1]) : 0), 0)
      const outline = style.outlineStyle !== 'none' ? parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset) : 0
      const reach = Math.max(ring, outline)
      const box = el.getBoundingClientRect()
      const drawn = { left: box.left - reach, top: box.top - reach, right: box.right + reach, bottom: box.bottom + reach }
      const cut = []
      const clip = (room, by) => {
        for (const side of ['left', 'top']) if (drawn[side] < room[side] - 0.5) cut.push(`${side} by ${by}`)
        for (const side of ['right', 'bottom']) if (drawn[side] > room[side] + 0.5) cut.push(`${side} by ${by}`)
      }
      for (let box = el.parentElement; box; box = box.parentElement) {
        const s = getComputedStyle(box)
        if (s.overflowX === 'visible' && s.overflowY === 'visible') continue
        const r = box.getBoundingClientRect()
        const left = r.left + box.clientLeft
        const top = r.top + box.clientTop
        clip({ left, top, right: left + box.clientWidth, bottom: top + box.clientHeight }, box.dataset.mainScroll ? 'the scrolling column' : box.tagName.toLowerCase())
      }
      clip({ left: 0, top: 0, right: window.innerWidth, bottom: window.innerHeight }, 'the window')
      const name = `${el.tagName.toLowerCase()} "${(el.getAttribute('aria-label') ?? el.textContent).trim().slice(0, 30)}"`
      return { name, cut }
    }
    const torn = new Map()
    await atEverySize(page, views, async (where) => {
      await page.evaluate(() => document.querySelector('[data-main-scroll]').scrollTo(0, 0))
      await page.locator('body').click({ position: { x: 1, y: 1 } })
      // Forward through the page, then back: each control meets the bottom edge, then the top.
      const controls = await page.locator('button:enabled, input:enabled, select:enabled, textarea:enabled').count()
      for (const key of ['Tab', 'Shift+Tab']) {
        for (let i = 0; i < controls + 2; i++) {
          await page.keyboard.press(key)
          const got = await page.evaluate(cutSides)
          if (!got) continue
          for (const side of got.cut) {
            const fault = `${got.name}: ${side}`
            if (!torn.has(fault)) torn.set(fault, where)
          }
        }
      }
    })
    assert.deepEqual([...torn].map(([fault, where]) => `${fault} (first at ${where})`), [])
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('widens no screen and keeps its main button in view with names of 400 letters or a 1,100-character label', async () => {
    // Each screen's main button, and the samples that show it.
    const MAIN = {
      folderUpload: 'button[data-start]',
      folderReady: 'button[data-start]',
      authorization: 'button[data-new-upload]',
      authorizationFull: 'button[data-new-upload]',
      listAuthorizations: 'button[data-new-upload]',
      listAuthorizationsOnly: 'button[data-new-upload]',
      transfer: 'main button[data-focus-slot=transfer]',
      paused: 'main button[data-focus-slot=transfer]',
      refusedSource: 'main button[data-focus-slot=transfer]',
      signIn: 'main button[type=submit]',
      list: '[data-transfer] > button',
      account: 'main button',
    }
    const views = {}
    for (const name of Object.keys(MAIN)) {
      views[name] = (locale) => inLanguage(samples.sampleNamed(name).view, locale)
      views[`${name} (400 letters)`] = (locale) => longNamesView(inLanguage(samples.sampleNamed(name).view, locale), UNBROKEN)
      views[`${name} (1,100 characters)`] = (locale) => longNamesView(inLanguage(samples.sampleNamed(name).view, locale), LONG_LABEL)
    }
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    const faults = []
    // Whether the sample's own texts show the main button whole, by size and language.
    const shownWithOwnTexts = new Map()
    await atEverySize(page, views, async (where) => {
      const name = where.split(/ \(|, /)[0]
      const size = where.split(', ').slice(1).join(', ')
      const got = await page.evaluate((selector) => {
        const scroller = document.querySelector('[data-main-scroll]')
        scroller.scrollTo(0, 0)
        const button = document.querySelector(selector)
        const room = scroller.getBoundingClientRect()
        const box = button?.getBoundingClientRect()
        return {
          button: !!button,
          inView: !!box && box.top >= room.top && box.bottom <= room.bottom && box.left >= room.left && box.right <= room.right,
          wide: [
            document.documentElement.scrollWidth > window.innerWidth && 'the document',
            scroller.scrollWidth > scroller.clientWidth + 1 && 'the scrolling column',
            document.querySelector('main').scrollWidth > document.querySelector('main').clientWidth + 1 && 'the main column',
          ].filter(Boolean),
        }
      }, MAIN[name])
      if (!got.button) faults.push(`${where}: no main button`)
      if (got.wide.length > 0) faults.push(`${where}: ${got.wide.join(', ')} scrolls sideways`)
      if (where.startsWith(`${name},`)) shownWithOwnTexts.set(`${name}, ${size}`, got.inView)
      else if (shownWithOwnTexts.get(`${name}, ${size}`) && !got.inView) faults.push(`${where}: the main button is out of view`)
    })
    assert.ok([...shownWithOwnTexts.values()].filter(Boolean).length > 20, 'the main buttons are mostly in view with the samples’ texts')
    assert.deepEqual(faults, [])
    assert.deepEqual(problems, [])
    await page.close()
  })
})

describe('what a keyboard and a screen reader meet', () => {
  const sent = (page, name) => page.evaluate((name) => window.__commands.filter((c) => c.command === name).map((c) => c.args), name)

  it('applies a language walked to with the arrow keys once, on Enter or on leaving the selector', async () => {
    const account = samples.sampleNamed('account').view
    const locales = account.card.languages.map((option) => option.locale)
    const from = locales.indexOf(account.card.locale)
    const cases = [
      { what: 'two arrows, then Tab', keys: ['ArrowDown', 'ArrowDown', 'Tab'], applied: [locales[from + 2]] },
      { what: 'two arrows, then Enter', keys: ['ArrowDown', 'ArrowDown', 'Enter'], applied: [locales[from + 2]] },
      { what: 'there and back, then Tab', keys: ['ArrowDown', 'ArrowUp', 'Tab'], applied: [] },
      { what: 'arrows alone', keys: ['ArrowDown', 'ArrowDown'], applied: [] },
    ]
    for (const c of cases) {
      const { page, problems } = await openPage({ shell: { view: account, artwork: null } })
      await page.goto(`${server.origin}/`)
      await page.locator('select[data-language]').focus()
      for (const key of c.keys) await page.keyboard.press(key)
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(resolve)))
      assert.deepEqual((await sent(page, 'account_set_language')).map((args) => args.locale), c.applied, c.what)
      assert.deepEqual(problems, [], c.what)
      await page.close()
    }
    // Picked with the pointer (the open list), a language applies at once.
    const { page } = await openPage({ shell: { view: account, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('select[data-language]').selectOption(locales[(from + 1) % locales.length])
    assert.equal((await sent(page, 'account_set_language')).length, 1)
    await page.close()
  })

  it('shows the answer to an opened entry under it, where the person is', async () => {
    const list = samples.sampleNamed('listAuthorizations').view
    const rows = Array.from({ length: 30 }, (_, i) => ({ ...list.transfers[i % list.transfers.length], id: `row-${i}`, title: `Film ${i}` }))
    const view = { ...list, transfers: rows }
    const notice = { tone: 'info', text: 'Cette livraison a expiré.' }
    const { page, problems } = await openPage({ shell: { view, artwork: null } })
    await page.setViewportSize({ width: 800, height: 600 })
    await page.goto(`${server.origin}/`)
    const row = page.locator('[data-transfer][data-key="row-25"] > button').first()
    await row.focus()
    await page.keyboard.press('Enter')
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, listNotice: notice })
    const shown = page.locator('[data-transfer][data-key="row-25"] [data-tone=info]')
    await shown.waitFor()
    assert.equal(await shown.textContent(), notice.text)
    assert.equal(await page.locator('[data-tone=info]').count(), 1, 'the notice is shown once')
    const box = await shown.boundingBox()
    assert.ok(box.y >= 0 && box.y + box.height <= 600, `the notice is in view: ${JSON.stringify(box)}`)
    assert.equal(await page.evaluate(() => document.activeElement.closest('[data-transfer]')?.dataset.key), 'row-25')
    // A changed notice is put in anew (the window's web view says only an inserted one).
    const before = await shown.elementHandle()
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, listNotice: { ...notice, text: 'Autre chose.' } })
    await page.waitForFunction((el) => !el.isConnected, before)
    // The next action in the list (a refresh) has its answer at the list's top.
    const fr = JSON.parse(readFileSync(join(ROOT, 'desktop/core/catalogs/fr.json'), 'utf8'))
    await page.getByRole('button', { name: fr['ui.list.refresh'] }).click()
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...view, listNotice: { tone: 'warning', text: 'Hors ligne.' } })
    await page.locator('[data-main-scroll] > div > div > [data-tone=warning]').waitFor()
    assert.equal(await page.locator('[data-transfer] p[data-tone]').count(), 0)
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('goes round the page with Tab, from the footer to the first control and back', async () => {
    const { page, problems } = await openPage()
    for (const name of ['list', 'account', 'transfer']) {
      await page.goto(`${server.origin}/?fixture=${name}`)
      await page.locator('footer button').waitFor()
      const first = await page.evaluate(() => {
        const el = [...document.querySelectorAll('button, input, select, textarea')].find((c) => !c.disabled && c.getClientRects().length > 0)
        el.dataset.first = 'true'
        return el.textContent.trim()
      })
      await page.locator('footer button').last().focus()
      await page.keyboard.press('Tab')
      await assertFocus(page, '[data-first]', undefined, `${name}: Tab after the footer (${first})`)
      await page.keyboard.press('Shift+Tab')
      await assertFocus(page, 'footer button', undefined, `${name}: Shift+Tab from the first control`)
      // The window's web view (WebKitGTK) gives Shift+Tab as key "Unidentified", code "Tab". A
      // key put in by a script moves no focus by itself: only the page's going round does.
      await page.locator('[data-first]').focus()
      await page.evaluate(() =>
        document.activeElement.dispatchEvent(
          new KeyboardEvent('keydown', { key: 'Unidentified', code: 'Tab', keyCode: 9, shiftKey: true, bubbles: true, cancelable: true }),
        ),
      )
      await assertFocus(page, 'footer button', undefined, `${name}: the web view's Shift+Tab from the first control`)
    }
    assert.deepEqual(problems, [])
    await page.close()
  })

  it('goes round a question’s controls with Tab and the web view’s Shift+Tab, never leaving it', async () => {
    const list = samples.sampleNamed('listConfirm').view
    const abandon = samples.sampleNamed('authorizationConfirmAbandon').view
    const questions = [
      { what: 'remove', view: list, dialog: '[data-dialog=remove]' },
      { what: 'abandon', view: abandon, dialog: '[data-dialog=abandon]' },
      // Two at once: the one shown last is on top and keeps the focus.
      { what: 'abandon over remove', view: { ...list, confirmAbandon: abandon.confirmAbandon }, dialog: '[data-dialog=abandon]' },
    ]
    // The window's web view (WebKitGTK) gives Shift+Tab as key "Unidentified", code "Tab", key
    // code 9. A key put in by a script moves no focus by itself: only the question's own going
    // round does, which reads the key through React (key code 9 is "Tab" there).
    const sent = (shiftKey, key) => async (page) =>
      page.evaluate(
        ({ shiftKey, key }) =>
          document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key, code: 'Tab', keyCode: 9, shiftKey, bubbles: true, cancelable: true })),
        { shiftKey, key },
      )
    const keys = [
      { what: 'the web view’s Shift+Tab', from: 'first', to: 'last', press: sent(true, 'Unidentified') },
      { what: 'Shift+Tab named by its key', from: 'first', to: 'last', press: sent(true, 'Tab') },
      { what: 'Tab without its key’s name', from: 'last', to: 'first', press: sent(false, 'Unidentified') },
      { what: 'Tab', from: 'last', to: 'first', press: (page) => page.keyboard.press('Tab') },
      { what: 'Shift+Tab', from: 'first', to: 'last', press: (page) => page.keyboard.press('Shift+Tab') },
    ]
    for (const q of questions) {
      const { page, problems } = await openPage({ shell: { view: q.view, artwork: null } })
      await page.goto(`${server.origin}/`)
      await page.locator(`[role=alertdialog]${q.dialog}`).waitFor()
      // Every control the focus lands on from here, and whether it is in the question on top.
      const edges = await page.evaluate((selector) => {
        window.__landed = []
        document.addEventListener('focusin', (event) =>
          window.__landed.push(event.target.closest(selector) ? 'in' : `out: ${event.target.outerHTML.slice(0, 80)}`),
        )
        const controls = [...document.querySelector(selector).querySelectorAll('button')].filter((el) => !el.disabled)
        controls[0].dataset.edge = 'first'
        controls[controls.length - 1].dataset.edge = 'last'
        return controls.length
      }, q.dialog)
      assert.ok(edges >= 2, `${q.what}: the question has ${edges} controls`)
      for (const k of keys) {
        await page.locator(`${q.dialog} [data-edge=${k.from}]`).focus()
        await k.press(page)
        await assertFocus(page, `${q.dialog} [data-edge=${k.to}]`, undefined, `${q.what}: ${k.what} from the ${k.from} control`)
      }
      // Twice round by Tab.
      await page.locator(`${q.dialog} [data-edge=first]`).focus()
      for (let i = 0; i < 2 * edges; i++) await page.keyboard.press('Tab')
      await assertFocus(page, `${q.dialog} [data-edge=first]`, undefined, `${q.what}: twice round by Tab`)
      const landed = await page.evaluate(() => window.__landed)
      assert.ok(landed.length > 0, `${q.what}: the focus moved`)
      assert.deepEqual(landed.filter((where) => where !== 'in'), [], `${q.what}: the focus left the question`)
      assert.deepEqual(problems, [])
      await page.close()
    }
  })

  it('reads a member, an organisation, a step and the lists as a screen reader says them', async () => {
    const account = inLanguage(samples.sampleNamed('account').view, 'en')
    const en = JSON.parse(readFileSync(join(ROOT, 'desktop/core/catalogs/en.json'), 'utf8'))
    const personal = account.card.organizations.find((org) => org.personal)
    const named = { ...account, card: { ...account.card, organizations: account.card.organizations.map((org) => (org.personal ? { ...org, name: org.roleLabel } : org)) } }
    const { page, problems } = await openPage({ shell: { view: named, artwork: null } })
    await page.goto(`${server.origin}/`)
    await page.locator('[data-member]').first().waitFor()
    const me = account.card.members.find((member) => member.me)
    const snapshot = await page.locator('main').ariaSnapshot()
    assert.ok(snapshot.includes(`${me.email} ${en['ui.account.you']}`), snapshot)
    assert.ok(snapshot.includes(`button "${personal.roleLabel}"`), snapshot)
    assert.ok(/- list:/.test(snapshot), snapshot)
    const transfer = inLanguage(samples.sampleNamed('transfer').view, 'en')
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), transfer)
    await page.locator('[data-figures]').waitFor()
    const steps = await page.locator('[data-sidebar] ol').ariaSnapshot()
    const done = transfer.steps.find((step) => step.status === 'done')
    assert.ok(steps.includes(`listitem: ${done.label}, ${en['ui.step.done']}`), steps)
    assert.deepEqual(problems, [])
    await page.close()
  })
  it('shows an organisation named as its role once, and the role under any other name', async () => {
    const account = inLanguage(samples.sampleNamed('account').view, 'en')
    const personal = account.card.organizations.find((org) => org.personal)
    const role = personal.roleLabel
    const cases = [
      { what: 'named as its role', name: role, shown: [role] },
      { what: 'named as its role in another case, with spaces', name: ` ${role.toUpperCase()} `, shown: [role.toUpperCase()] },
      { what: 'named otherwise', name: 'Claire Moreau', shown: ['Claire Moreau', role] },
    ]
    const { page, problems } = await openPage({ shell: { view: account, artwork: null } })
    await page.goto(`${server.origin}/`)
    for (const c of cases) {
      const organizations = account.card.organizations.map((org) => (org.personal ? { ...org, name: c.name } : org))
      await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), { ...account, card: { ...account.card, organizations } })
      const toggle = page.locator(`[data-organization="${personal.id}"]`)
      await page.waitForFunction(({ id, first }) => document.querySelector(`[data-organization="${id}"] span`)?.textContent === first, { id: personal.id, first: c.name })
      const lines = (await toggle.innerText()).split('\n').map((line) => line.trim()).filter(Boolean)
      assert.deepEqual(lines, c.shown, c.what)
      // As high as its neighbours of two lines: its one line sits in the middle, not at the top.
      const [outer, inner] = [await toggle.boundingBox(), await toggle.locator('span').first().boundingBox()]
      const off = Math.abs(outer.y + outer.height / 2 - (inner.y + inner.height / 2))
      if (c.shown.length === 1) assert.ok(off <= 1, `${c.what}: the name is ${off} px off the toggle's middle`)
      assert.equal(await toggle.getAttribute('aria-pressed'), String(personal.id === account.card.selected), c.what)
    }
    // A shared organisation keeps its role under its name.
    const shared = account.card.organizations.find((org) => !org.personal)
    const sharedLines = (await page.locator(`[data-organization="${shared.id}"]`).innerText()).split('\n').map((line) => line.trim())
    assert.deepEqual(sharedLines, [shared.name, shared.roleLabel])
    assert.deepEqual(problems, [])
    await page.close()
  })
  it('rings the control after the language selector as every other control, and only while it has the focus', async () => {
    const account = samples.sampleNamed('account').view
    // As the demo account: no invitation waits, so the organisations come after the selector.
    const view = { ...account, card: { ...account.card, pendingMemberInvitations: [] } }
    const { page, problems } = await openPage({ shell: { view, artwork: null } })
    const decoder = await browser.context.newPage()
    await page.goto(`${server.origin}/`)
    await page.evaluate(() => document.fonts.ready)
    // The ring is the outline: its style, width, colour and offset.
    const ringStyle = (el) => {
      const style = getComputedStyle(el)
      return style.outlineStyle === 'none' ? 'none' : `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor} ${style.outlineOffset}`
    }
    const ringOf = (locator) => locator.evaluate(ringStyle)
    // The ring of a button focused from the keyboard, for comparison.
    await page.keyboard.press('Shift')
    const signOut = page.locator('main[data-card=account] section button').first()
    await signOut.focus()
    const buttonRing = await ringOf(signOut)
    assert.ok(buttonRing.startsWith('solid 2px ') && buttonRing.endsWith(' 2px'), buttonRing)
    // Two languages walked past, then Tab; the program answers with the account in the chosen one.
    await page.locator('select[data-language]').focus()
    for (const key of ['ArrowDown', 'ArrowDown', 'Tab']) await page.keyboard.press(key)
    const [chosen] = await page.evaluate(() => window.__commands.filter((c) => c.command === 'account_set_language').map((c) => c.args.locale))
    await page.evaluate((next) => window.__REELHAUL__.__emit('view', next), inLanguage(view, chosen))
    await page.waitForFunction((lang) => document.documentElement.lang === lang, chosen)
    const toggles = page.locator('[data-organization]')
    const first = toggles.first()
    await assertFocus(page, `[data-organization="${view.card.organizations[0].id}"]`, undefined, 'Tab from the language selector')
    assert.equal(await ringOf(first), buttonRing, 'the ring of the focused organisation is every button’s ring')
    await first.scrollIntoViewIfNeeded()
    const ringColour = (await first.evaluate((el) => getComputedStyle(el).outlineColor)).match(/\d+/g).slice(0, 3).map(Number)
    const cover = await ringCover(page, decoder, first, ringColour)
    assert.ok(Object.values(cover).every((part) => part >= 0.95), `sides of its ring: ${JSON.stringify(cover)}`)
    const ringed = async () => (await toggles.evaluateAll((els) => els.map((el) => getComputedStyle(el).outlineStyle))).map((outline) => outline !== 'none')
    assert.deepEqual(await ringed(), view.card.organizations.map((_, i) => i === 0), 'a ring on the focused organisation alone, none on the selected one')
    // The focus moves on: no ring stays behind.
    await page.keyboard.press('Tab')
    assert.deepEqual((await ringed()).slice(0, 2), [false, true], 'the ring follows the focus')
    await page.keyboard.press('Tab')
    assert.deepEqual(await ringed(), view.card.organizations.map((_, i) => i === 2))
    await decoder.close()
    assert.deepEqual(problems, [])
    await page.close()
  })
})

// The program's View of a list in which a delivery, an authorization, a session and the
// account carry texts of 16 MiB, some with control characters (the golden "long-texts", from
// the view model's tests): every text arrives cut and cleaned, so the page draws and names it
// as it does the same list with ordinary texts ("list"), at about the same cost.
describe('outside texts of any length', () => {
  const OLD_PREMIERE = 'e1f3a5c7-9b2d-4e6f-8a0c-2b4d6f8a0c05'
  const MiB = 1024 * 1024

  /// Resident memory of the renderer processes of this test's browser, from /proc.
  function rendererResident() {
    const processes = new Map()
    for (const name of readdirSync('/proc')) {
      if (!/^\d+$/.test(name)) continue
      try {
        // Chromium's child processes rewrite their command line as one text.
        const line = readFileSync(`/proc/${name}/cmdline`, 'utf8').replaceAll('\0', ' ')
        const status = readFileSync(`/proc/${name}/status`, 'utf8')
        processes.set(Number(name), {
          line,
          parent: Number(/^PPid:\s+(\d+)/m.exec(status)?.[1] ?? 0),
          resident: Number(/^VmRSS:\s+(\d+) kB/m.exec(status)?.[1] ?? 0) * 1024,
        })
      } catch {
        // A process that ended meanwhile.
      }
    }
    const root = [...processes].find(([, p]) => p.line.includes(`--user-data-dir=${browser.profile} `) && !p.line.includes('--type='))
    assert.ok(root, 'the browser process is found')
    const descends = (pid) => {
      for (let p = processes.get(pid); p; p = processes.get(p.parent)) if (p.parent === root[0]) return true
      return false
    }
    let total = 0
    for (const [pid, p] of processes) if (p.line.includes('--type=renderer') && descends(pid)) total += p.resident
    assert.ok(total > 0, 'the renderer processes are found')
    return total
  }

  it('draws and names the rows of a list with texts of 16 MiB at the cost of ordinary ones', async () => {
    const goldens = loadGoldenViews()
    const ordinary = goldens.find((g) => g.name === 'list')
    const long = goldens.find((g) => g.name === 'long-texts')
    assert.ok(ordinary && long, 'the golden views "list" and "long-texts" exist')
    const { page, problems } = await openPage({ shell: { view: null, artwork: null } })
    await page.goto(`${server.origin}/`)
    const cdp = await page.context().newCDPSession(page)
    const settled = async () => {
      await cdp.send('HeapProfiler.collectGarbage')
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => setTimeout(done, 300))))
      return rendererResident()
    }
    // From the event to the row painted with its title.
    const drawn = (golden) => {
      const title = golden.view.transfers.find((row) => row.id === OLD_PREMIERE).title
      return page.evaluate(
        ({ view, artwork, id, title }) =>
          new Promise((done) => {
            const start = performance.now()
            if (artwork) window.__REELHAUL__.__emit('artwork', artwork)
            window.__REELHAUL__.__emit('view', view)
            const check = () => {
              if (document.querySelector(`[data-transfer][data-key="${id}"]`)?.textContent?.includes(title)) {
                requestAnimationFrame(() => done(performance.now() - start))
              } else {
                requestAnimationFrame(check)
              }
            }
            check()
          }),
        { view: golden.view, artwork: golden.artwork, id: OLD_PREMIERE, title },
      )
    }

    await drawn(ordinary)
    const before = await settled()
    const took = await drawn(long)
    const after = await settled()
    console.log(`# a list with texts of 16 MiB: drawn in ${took.toFixed(0)} ms; renderers ${(before / MiB).toFixed(0)} MiB with ordinary texts, ${(after / MiB).toFixed(0)} MiB with the long ones`)
    assert.ok(took < 1000, `drawn in ${took.toFixed(0)} ms`)
    assert.ok(after - before < 100 * MiB, `renderers grew by ${((after - before) / MiB).toFixed(0)} MiB`)

    // Each row is named whole: its title, its recipient (its NUL replaced, so nothing ends the
    // name early) and, last, its status.
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 })
    for (const row of long.view.transfers) {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector: `[data-transfer][data-key="${row.id}"] button` })
      const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { nodeId, fetchRelatives: false })
      const name = nodes.find((n) => n.role?.value === 'button')?.name?.value ?? ''
      assert.ok(name.startsWith(row.title.slice(0, 40)), `${row.id}: ${name.slice(0, 80)}`)
      assert.ok(name.endsWith(row.statusLabel), `${row.id} ends with its status: …${name.slice(-80)}`)
      assert.ok(!/[\u0000-\u001f\u007f-\u009f]/.test(name), `${row.id}: no control character`)
    }
    const recipient = long.view.transfers.find((row) => row.id === OLD_PREMIERE).recipient
    assert.ok(recipient.startsWith('Grand\ufffdRex\ufffd[2J '), JSON.stringify(recipient.slice(0, 20)))
    await cdp.detach()
    assert.deepEqual(problems, [])
    await page.close()
  })
})
