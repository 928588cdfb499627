// Builds the page that the desktop program embeds: one HTML document, its script, the script's
// later parts (src/parts.ts: code the first view does not need, fetched on first need) and one
// style sheet, referenced relatively so the shell can serve them from its own scheme. The
// script carries the three Poppins faces (src/start.ts adds them from their bytes; the
// content-security policy governs font addresses, not faces made from bytes); nothing else is
// inlined (the policy only allows scripts from the page's own origin).
import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import type { ManualChunkMeta } from 'rollup'
import type { Plugin } from 'vite'

// The page translates only its own labels: the "ui." keys and a few shared ones. The
// program's catalogs are read whole at build time and only those keys are kept.
const PAGE_KEYS = ['account.title', 'folder.resume', 'format.percent', 'role.admin', 'role.member', 'step.arrival_check']

function pageCatalogs(): Plugin {
  return {
    name: 'reelhaul-page-catalogs',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]desktop[\\/]core[\\/]catalogs[\\/][a-z]+\.json(\?.*)?$/.test(id)) return null
      const all = JSON.parse(code) as Record<string, string>
      const kept = Object.fromEntries(
        Object.entries(all).filter(([key]) => key.startsWith('ui.') || PAGE_KEYS.includes(key)),
      )
      return { code: JSON.stringify(kept), map: null }
    },
  }
}

// The screens after sign-in are a later part of the script (src/parts.ts), and so is what
// they share with the dialogs' part but the first view does not use (Radix's presence, context
// and state helpers): that goes into the screens' file, which every view asking a question
// needs anyway, rather than into a third file the page would fetch before such a view. A
// module put into a named file takes along its imports that are in no named file, so what the
// first view's script holds is named as well.
function screensChunk(id: string, meta: ManualChunkMeta): string | undefined {
  const reachable = (from: string[]) => {
    const seen = new Set<string>()
    const todo = [...from]
    while (todo.length > 0) {
      const next = todo.pop()!
      if (seen.has(next)) continue
      seen.add(next)
      todo.push(...(meta.getModuleInfo(next)?.importedIds ?? []))
    }
    return seen
  }
  const ids = [...meta.getModuleIds()]
  const screens = ids.find((m) => /[\\/]src[\\/]components[\\/]Screens\.tsx$/.test(m))
  if (!screens) return undefined
  if (reachable(ids.filter((m) => meta.getModuleInfo(m)?.isEntry)).has(id)) return 'index'
  return reachable([screens]).has(id) ? 'Screens' : undefined
}

// The development samples are in the development server, the unit tests and the samples build
// (`--mode samples`, into dist-samples, which the browser tests serve); the page built into the
// program (`vite build`, mode production) leaves them out.
export default defineConfig(({ mode }) => ({
  base: './',
  define: {
    __PAGE_SAMPLES__: JSON.stringify(mode !== 'production'),
  },
  plugins: [pageCatalogs(), react()],
  // The script is written in ASCII only (other characters as escapes): a script with a single
  // character outside Latin-1 is decoded by the web view into 16-bit text, which its script
  // engine reads more slowly than 8-bit text (3 ms more, of about 15, from the script's
  // arrival to its first statement at start-up). scripts/build-page checks it.
  esbuild: { charset: 'ascii' },
  server: {
    fs: { allow: ['..'] },
  },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: false,
    target: 'es2020',
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index-[hash].js',
        // The later parts are named for what they hold (the virtualiser's module is "index").
        chunkFileNames: (chunk) =>
          chunk.facadeModuleId?.includes('@tanstack') ? 'assets/virtualizer-[hash].js' : 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        manualChunks: screensChunk,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    setupFiles: ['tests/setup.ts'],
  },
}))
