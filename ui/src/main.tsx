// Entry of the page: inside the shell it follows the shell's view and artwork; without
// the shell it shows the development sample named by the query parameter "fixture".
import { StrictMode, useEffect, useState } from 'react'
import { createRoot } from 'react-dom/client'
import '@fontsource/poppins/latin-400.css'
import '@fontsource/poppins/latin-500.css'
import '@fontsource/poppins/latin-600.css'
import './styles.css'
import { makeCommands, makeInvoke, shellInterface, type ShellInterface } from './bridge'
import { App } from './components/App'
import { startProtocol } from './protocol'
import { sampleNamed } from './samples'
import type { Images, View } from './view'

function ShellRoot({ shell }: { shell: ShellInterface }) {
  const [shown, setShown] = useState<{ view: View; images: Images } | null>(null)
  const [commands] = useState(() => makeCommands(makeInvoke(shell)))
  useEffect(() => startProtocol(shell, (view, images) => setShown({ view, images })), [shell])
  if (!shown) return null
  return <App view={shown.view} images={shown.images} commands={commands} />
}

function DevelopmentRoot() {
  const [sample] = useState(() => sampleNamed(new URLSearchParams(window.location.search).get('fixture')))
  const [commands] = useState(() => makeCommands(makeInvoke(undefined)))
  return <App view={sample.view} images={sample.images} commands={commands} />
}

const shell = shellInterface()
createRoot(document.getElementById('root')!).render(
  <StrictMode>{shell ? <ShellRoot shell={shell} /> : <DevelopmentRoot />}</StrictMode>,
)
