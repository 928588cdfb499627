// The first module of the page's script (main.tsx imports it before anything else): the page's
// fonts, and inside the shell the page's start (src/page_start.ts), begun before React and the
// screens are evaluated.
import poppins400 from '@fontsource/poppins/files/poppins-latin-400-normal.woff2?inline'
import poppins500 from '@fontsource/poppins/files/poppins-latin-500-normal.woff2?inline'
import poppins600 from '@fontsource/poppins/files/poppins-latin-600-normal.woff2?inline'
import { shellInterface } from './bridge'
import { addFontFaces, beginPage } from './page_start'

const fonts = addFontFaces([
  { family: 'Poppins', weight: '400', dataUrl: poppins400 },
  { family: 'Poppins', weight: '500', dataUrl: poppins500 },
  { family: 'Poppins', weight: '600', dataUrl: poppins600 },
])

// The faces are decoded within milliseconds; should one never settle, the page is shown with
// the fallback fonts after this long.
const FONT_WAIT_MS = 1000

const shell = shellInterface()

export const pageStart = shell ? beginPage(shell, { fonts, fontWait: FONT_WAIT_MS }) : null
