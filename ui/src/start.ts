// The first module of the page's script (main.tsx imports it before anything else): inside the
// shell the page's start (src/page_start.ts), its commands and then its fonts, begun before React
// and the screens are evaluated; outside it only the fonts.
import poppins400 from '@fontsource/poppins/files/poppins-latin-400-normal.woff2?inline'
import poppins500 from '@fontsource/poppins/files/poppins-latin-500-normal.woff2?inline'
import poppins600 from '@fontsource/poppins/files/poppins-latin-600-normal.woff2?inline'
import { shellInterface } from './bridge'
import { addFontFaces, beginPage } from './page_start'

const addFonts = () =>
  addFontFaces([
    { family: 'Poppins', weight: '400', dataUrl: poppins400 },
    { family: 'Poppins', weight: '500', dataUrl: poppins500 },
    { family: 'Poppins', weight: '600', dataUrl: poppins600 },
  ])

// The faces are decoded within milliseconds; should one never settle, the page is shown with
// the fallback fonts after this long.
const FONT_WAIT_MS = 1000

const shell = shellInterface()

// Inside the shell the page's commands leave before the faces are decoded; outside it the faces
// are added all the same, for the development server and the samples.
export const pageStart = shell ? beginPage(shell, { addFonts, fontWait: FONT_WAIT_MS }) : null
if (!shell) void addFonts().catch(() => undefined)
