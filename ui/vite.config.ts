// Builds the page that the desktop program embeds: one HTML document, its script, the script's
// later parts (src/parts.ts: code the first view does not need, fetched on first need) and one
// style sheet, referenced relatively so the shell can serve them from its own scheme. The
// script carries the three Poppins faces (src/start.ts adds them from their bytes; the
// content-security policy governs font addresses, not faces made from bytes); nothing else is
// inlined (the policy only allows scripts from the page's own origin).
import { defineConfig } from 'vitest/config'
import react from '@vitejs/plugin-react'
import type { Plugin } from 'vite'

// The page translates only its own labels: the "ui." keys and a few shared ones. The
// program's catalogs are read whole at build time and only those keys are kept.
const PAGE_KEYS = ['account.title', 'folder.resume', 'format.percent', 'list.loading', 'role.admin', 'role.member', 'step.arrival_check']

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
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    setupFiles: ['tests/setup.ts'],
  },
}))
