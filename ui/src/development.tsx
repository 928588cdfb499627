// The development mode: outside the shell the page shows the sample named by the query
// parameter "fixture" (src/samples). Only the development server and the samples build used by
// the browser tests contain it; the page built into the program does not.
import { useState } from 'react'
import { makeCommands, makeInvoke } from './bridge'
import { App } from './components/App'
import { sampleNamed } from './samples'

export function DevelopmentRoot() {
  const [sample] = useState(() => sampleNamed(new URLSearchParams(window.location.search).get('fixture')))
  const [commands] = useState(() => makeCommands(makeInvoke(undefined)))
  return <App view={sample.view} images={sample.images} commands={commands} />
}
