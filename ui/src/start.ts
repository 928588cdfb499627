// The first module of the page's script (main.tsx imports it before anything else): inside the
// shell it begins the page's start (src/page_start.ts) before React and the screens are
// evaluated.
import { shellInterface } from './bridge'
import { beginPage, loadFonts } from './page_start'

// The faces main.tsx imports, which the first render waits for.
const PAGE_FONTS = ['400 1em Poppins', '500 1em Poppins', '600 1em Poppins']
// They are served by the program itself and arrive within milliseconds; should one never
// settle, the page is shown with the fallback fonts after this long.
const FONT_WAIT_MS = 1000

const shell = shellInterface()

export const pageStart = shell ? beginPage(shell, { fonts: loadFonts(PAGE_FONTS), fontWait: FONT_WAIT_MS }) : null
