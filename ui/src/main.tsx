// Entry of the page: inside the shell it follows the shell's view and artwork; without the
// shell, in the development server and the samples build only, it shows the development sample
// named by the query parameter "fixture" (src/development.tsx). The page built into the
// program carries no samples and renders nothing outside the shell.
import { StrictMode, useEffect, useState } from 'react'
import { createRoot } from 'react-dom/client'
import '@fontsource/poppins/latin-400.css'
import '@fontsource/poppins/latin-500.css'
import '@fontsource/poppins/latin-600.css'
import './styles.css'
import { makeCommands, makeInvoke, shellInterface, type ShellInterface } from './bridge'
import { App } from './components/App'
import { startProtocol } from './protocol'
import type { Images, View } from './view'

function ShellRoot({ shell }: { shell: ShellInterface }) {
  const [shown, setShown] = useState<{ view: View; images: Images } | null>(null)
  const [commands] = useState(() => makeCommands(makeInvoke(shell)))
  useEffect(() => startProtocol(shell, (view, images) => setShown({ view, images })), [shell])
  if (!shown) return null
  return <App view={shown.view} images={shown.images} commands={commands} />
}

const shell = shellInterface()
const root = createRoot(document.getElementById('root')!)
if (shell) {
  root.render(
    <StrictMode>
      <ShellRoot shell={shell} />
    </StrictMode>,
  )
} else if (__PAGE_SAMPLES__) {
  void import('./development').then(({ DevelopmentRoot }) =>
    root.render(
      <StrictMode>
        <DevelopmentRoot />
      </StrictMode>,
    ),
  )
}
