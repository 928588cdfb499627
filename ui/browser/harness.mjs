// Browser-test support: serves the built page from 127.0.0.1, starts Debian's Chromium
// through playwright-core with a fresh profile, and loads the development samples and the
// golden views so a test can hand them to a fake shell.
import { build } from 'esbuild'
import { createReadStream, existsSync, readFileSync, readdirSync, statSync } from 'node:fs'
import { mkdtemp, rm } from 'node:fs/promises'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { dirname, extname, join, normalize, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

export const UI = resolve(dirname(fileURLToPath(import.meta.url)), '..')
export const ROOT = resolve(UI, '..')
// The samples build (npm run build:samples), which the tests serve; the page built into the
// program (dist) carries no samples.
const SAMPLES_DIST = join(UI, 'dist-samples')
export const SHIPPED_DIST = join(UI, 'dist')

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
}

/// A static server for a build of the page (the samples build unless told) with the
/// content-security policy the shell gives the page, so anything that would need more than the
/// page's own origin fails here as it would there.
export async function serveDist(DIST = SAMPLES_DIST) {
  if (!existsSync(join(DIST, 'index.html'))) throw new Error(`${DIST}/index.html is missing: run npm run build and npm run build:samples`)
  const requests = []
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1')
    requests.push(url.pathname)
    const relative = url.pathname === '/' ? 'index.html' : decodeURIComponent(url.pathname).slice(1)
    const file = normalize(join(DIST, relative))
    if (!file.startsWith(DIST) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404)
      res.end()
      return
    }
    res.writeHead(200, {
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
      'content-security-policy':
        "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; font-src 'self'",
    })
    createReadStream(file).pipe(res)
  })
  await new Promise((done) => server.listen(0, '127.0.0.1', done))
  const { port } = server.address()
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    // A browser keeps its connections open after its page is closed; waiting for them to end
    // on their own took minutes on a busy machine.
    close: () =>
      new Promise((done) => {
        server.close(done)
        server.closeAllConnections()
      }),
  }
}

export async function launchChromium() {
  const profile = await mkdtemp(join(tmpdir(), 'reelhaul-page-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1120, height: 820 },
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  })
  return {
    context,
    // The profile folder: the browser's processes carry it on their command line.
    profile,
    close: async () => {
      await context.close()
      await rm(profile, { recursive: true, force: true })
    },
  }
}

/// The development samples, compiled from the page's sources for use in Node.
export function loadSamples() {
  return loadModule(join(UI, 'src/samples/index.ts'))
}

/// Turns a (French) sample view into another language, program texts and all, as the program
/// would send it (tests/sample_language.ts).
export async function loadSampleLanguage() {
  const { inLanguage, readCatalogs } = await loadModule(join(UI, 'tests/sample_language.ts'))
  const catalogs = readCatalogs(join(ROOT, 'desktop/core/catalogs'))
  return (view, locale) => inLanguage(view, locale, catalogs)
}

async function loadModule(entry) {
  const out = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'esm',
    platform: 'node',
    write: false,
    logLevel: 'silent',
  })
  const code = out.outputFiles[0].text
  return import('data:text/javascript;base64,' + Buffer.from(code).toString('base64'))
}

/// Every golden view the program's tests keep (none before they exist).
export function loadGoldenViews() {
  const folder = join(ROOT, 'desktop/core/tests/golden')
  if (!existsSync(folder)) return []
  return readdirSync(folder)
    .filter((name) => name.endsWith('.view.json'))
    .sort()
    .map((name) => {
      const artworkFile = join(folder, name.replace(/\.view\.json$/, '.artwork.json'))
      return {
        name: name.replace(/\.view\.json$/, ''),
        view: JSON.parse(readFileSync(join(folder, name), 'utf8')),
        artwork: existsSync(artworkFile) ? JSON.parse(readFileSync(artworkFile, 'utf8')) : null,
      }
    })
}

/// An init script that plays the shell: answers "view" and "artwork" with the given
/// records, records every command, and lets the test emit events. `program`, when given, is
/// the source of an expression run once in the page, where `emit(event, payload)` sends an
/// event, that gives a function `(command, args) => answer`: it plays the program, answering
/// a command (a promise) or leaving it to the shell (undefined).
export function fakeShellScript(view, artwork, program = null) {
  return `(() => {
    const listeners = new Map();
    const state = { view: ${JSON.stringify(view)}, artwork: ${JSON.stringify(artwork)} };
    const emit = (event, payload) => {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    };
    const answer = ${program ?? 'null'};
    window.__commands = [];
    window.__REELHAUL__ = {
      invoke(command, args) {
        window.__commands.push({ command, args: args ?? {} });
        const answered = answer?.(command, args ?? {});
        if (answered !== undefined) return answered;
        if (command === 'view') return Promise.resolve(state.view);
        if (command === 'artwork') return Promise.resolve(state.artwork);
        return Promise.resolve(null);
      },
      listen(event, handler) {
        if (!listeners.has(event)) listeners.set(event, []);
        listeners.get(event).push(handler);
        return Promise.resolve(() => window.__REELHAUL__.unlisten(event, handler));
      },
      unlisten(event, handler) {
        listeners.set(event, (listeners.get(event) ?? []).filter((h) => h !== handler));
      },
      __emit: emit,
    };
  })();`
}
