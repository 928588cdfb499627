import { render } from '@testing-library/react'
import { existsSync, readFileSync, readdirSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { matchImages } from '../src/protocol'
import { SAMPLE_NAMES, sampleNamed } from '../src/samples'
import type { Artwork, View } from '../src/view'
import { artworkSpec, check, viewSpec } from './schema'

const GOLDEN = join(__dirname, '../../desktop/core/tests/golden')

function goldenFiles(suffix: string): [string, string][] {
  if (!existsSync(GOLDEN)) return []
  return readdirSync(GOLDEN)
    .filter((name) => name.endsWith(suffix))
    .sort()
    .map((name) => [name, readFileSync(join(GOLDEN, name), 'utf8')])
}

const commands = makeCommands(() => Promise.resolve(null))

describe('golden views of the program', () => {
  const views = goldenFiles('.view.json')
  const artworks = goldenFiles('.artwork.json')

  if (views.length === 0) it.skip('no golden view files yet', () => undefined)
  else it.each(views)('%s has exactly the keys the page reads, and renders', (name, json) => {
    const view = JSON.parse(json) as View
    expect(check(view, viewSpec)).toEqual([])
    const artworkName = name.replace(/\.view\.json$/, '.artwork.json')
    const artworkJson = artworks.find(([n]) => n === artworkName)?.[1]
    const artwork = artworkJson ? (JSON.parse(artworkJson) as Artwork) : null
    const { container } = render(<App view={view} images={matchImages(view, artwork)} commands={commands} />)
    expect(container.querySelector('[data-sidebar]')).not.toBeNull()
    expect(container.querySelector('main')?.getAttribute('data-screen')).toBe(view.screen)
  })

  if (artworks.length > 0) it.each(artworks)('%s has exactly the keys the page reads', (_name, json) => {
    expect(check(JSON.parse(json), artworkSpec)).toEqual([])
  })
})

describe('development samples', () => {
  it.each(SAMPLE_NAMES)('%s is a complete view', (name) => {
    // Through JSON, as the program's records arrive.
    const view = JSON.parse(JSON.stringify(sampleNamed(name).view))
    expect(check(view, viewSpec)).toEqual([])
  })

  it('reports missing, extra and mistyped keys', () => {
    const view = JSON.parse(JSON.stringify(sampleNamed('list').view))
    delete view.filter
    view.extra = 1
    view.transfers[0].percent = '42'
    view.card = { kind: 'nothing' }
    expect(check(view, viewSpec)).toEqual([
      '$.extra: not read by the page',
      '$.card: unknown card kind "nothing"',
      '$.transfers[0].percent: expected a number',
      '$.filter: expected by the page but absent',
    ])
  })
})
