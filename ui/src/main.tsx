// Entry of the page: its fonts first (src/start.ts); inside the shell it then follows the
// shell's view and artwork (src/start.ts, then src/shell_start.tsx); without the shell, in the
// development server and the samples build only, it shows the development sample named by the
// query parameter "fixture" (src/development.tsx). The page built into the program carries no
// samples and renders nothing outside the shell.
import { pageStart } from './start'
import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import './styles.css'
import { mountShell } from './shell_start'
import { loadParts } from './parts'

const pageRoot = () => createRoot(document.getElementById('root')!)

if (pageStart) {
  mountShell(pageStart, pageRoot)
} else if (__PAGE_SAMPLES__) {
  // The samples are shown with every part of the page loaded, as the program's page has them
  // by the time the user acts.
  void Promise.all([import('./development'), loadParts()]).then(([{ DevelopmentRoot }]) =>
    pageRoot().render(
      <StrictMode>
        <DevelopmentRoot />
      </StrictMode>,
    ),
  )
}
