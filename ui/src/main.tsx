// Entry of the page: inside the shell it follows the shell's view and artwork
// (src/shell_start.tsx); without the shell, in the development server and the samples build
// only, it shows the development sample named by the query parameter "fixture"
// (src/development.tsx). The page built into the program carries no samples and renders
// nothing outside the shell.
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import '@fontsource/poppins/latin-400.css'
import '@fontsource/poppins/latin-500.css'
import '@fontsource/poppins/latin-600.css'
import './styles.css'
import { shellInterface } from './bridge'
import { loadFonts, startShell } from './shell_start'

// The faces imported above, as the first render waits for them.
const PAGE_FONTS = ['400 1em Poppins', '500 1em Poppins', '600 1em Poppins']
// They are served by the program itself and arrive within milliseconds; should one never
// settle, the page is shown with the fallback fonts after this long.
const FONT_WAIT_MS = 1000

const pageRoot = () => createRoot(document.getElementById('root')!)

const shell = shellInterface()
if (shell) {
  startShell(shell, pageRoot, { fonts: loadFonts(PAGE_FONTS), fontWait: FONT_WAIT_MS })
} else if (__PAGE_SAMPLES__) {
  void import('./development').then(({ DevelopmentRoot }) =>
    pageRoot().render(
      <StrictMode>
        <DevelopmentRoot />
      </StrictMode>,
    ),
  )
}
