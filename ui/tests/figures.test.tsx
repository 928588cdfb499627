import { act, render } from '@testing-library/react'
import { Profiler } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { translate } from '../src/i18n'
import { App } from '../src/components/App'
import { createShownStore } from '../src/page_start'
import { ShellRoot } from '../src/shell_start'
import { sampleNamed } from '../src/samples'
import { keepEqual, splitView } from '../src/transfer_live'
import type { TransferCard, View } from '../src/view'

// Which of the page's labels were translated since the last look: a card, a bar or a figure
// asks for its label each time it renders, so this tells what a View rendered again.
const asked = vi.hoisted(() => [] as string[])
vi.mock('../src/i18n', async (original) => {
  const real = await original<typeof import('../src/i18n')>()
  return {
    ...real,
    translate: (...args: Parameters<typeof real.translate>) => {
      asked.push(args[1])
      return real.translate(...args)
    },
  }
})

const commands = makeCommands(vi.fn(() => Promise.resolve(null)))
const images = sampleNamed('transfer').images
const SENDING = 4

function transfer(change: (card: TransferCard) => Partial<TransferCard> = () => ({})): View {
  const view = structuredClone(sampleNamed('transfer').view)
  const card = { ...(view.card as TransferCard), filesFolded: false }
  view.card = { ...card, ...change(card) }
  return view
}

const sendingAt = (card: TransferCard, fraction: number | null) =>
  card.files.map((file, i) => (i === SENDING ? { ...file, fraction } : file))

// Figures only: the sending file, the sizes, the rate, the percent and the detail move on.
const advanced = (card: TransferCard) => ({
  percent: (card.percent ?? 0) + 1,
  fraction: (card.fraction ?? 0) + 0.011,
  sizeLabel: '66,2 Go sur 155,1 Go',
  rate: '41,0 Mo/s',
  detailLabel: 'Envoi de LesHeuresClaires_FTR_j2c_r01.mxf (bloc 12)',
  remaining: 'environ 9 min',
  files: sendingAt(card, 0.7),
})

beforeEach(() => {
  vi.spyOn(performance, 'now').mockReturnValue(1000)
  asked.length = 0
})
afterEach(() => vi.restoreAllMocks())

describe('a View split into its shape and the transfer card’s figures', () => {
  it('keeps the shape while only figures change, and takes a new one for anything else', () => {
    const first = keepEqual(null, splitView(transfer()))
    const cases: { name: string; next: View; shapeKept: boolean; figuresKept: boolean }[] = [
      { name: 'the same View', next: transfer(), shapeKept: true, figuresKept: true },
      { name: 'figures only', next: transfer(advanced), shapeKept: true, figuresKept: false },
      { name: 'the rate goes', next: transfer(() => ({ rate: null })), shapeKept: false, figuresKept: false },
      { name: 'the detail empties', next: transfer(() => ({ detailLabel: '' })), shapeKept: false, figuresKept: false },
      { name: 'the percent goes', next: transfer(() => ({ percent: null })), shapeKept: false, figuresKept: false },
      {
        name: 'a file’s fraction becomes unknown',
        next: transfer((card) => ({ files: sendingAt(card, null) })),
        shapeKept: false,
        figuresKept: false,
      },
      { name: 'the pause begins', next: transfer(() => ({ pausing: true })), shapeKept: false, figuresKept: true },
      {
        name: 'a file is sent',
        next: transfer((card) => ({
          files: card.files.map((file, i) => (i === SENDING ? { ...file, state: 'sent' as const } : file)),
        })),
        shapeKept: false,
        figuresKept: true,
      },
    ]
    for (const c of cases) {
      const next = keepEqual(first, splitView(c.next))
      expect(next.shape === first.shape, `${c.name}: shape kept`).toBe(c.shapeKept)
      expect(next.figures === first.figures, `${c.name}: figures kept`).toBe(c.figuresKept)
      expect(next === first, `${c.name}: split kept`).toBe(c.shapeKept && c.figuresKept)
    }
  })

  it('leaves a View without a transfer card whole', () => {
    const view = sampleNamed('folderReady').view
    expect(splitView(view)).toEqual({ shape: view, figures: null })
  })
})

// The page as text: each element with its attributes in name order (an attribute added by an
// update comes last, one rendered afresh in its place), without the ids React makes for each
// root (they differ from root to root).
function withoutIds(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? ''
  if (!(node instanceof Element)) return ''
  const attributes = [...node.attributes]
    .map((a) => `${a.name}="${a.value.replace(/:r[0-9a-z]+:/g, ':id:')}"`)
    .sort()
    .join(' ')
  return `<${node.tagName} ${attributes}>${[...node.childNodes].map(withoutIds).join('')}</${node.tagName}>`
}

describe('the page during an upload', () => {
  const renderApp = (view: View) => render(<App view={view} images={images} commands={commands} />)

  it('writes the figures of a View that changes only them, and renders nothing', () => {
    const page = renderApp(transfer())
    asked.length = 0
    page.rerender(<App view={transfer(advanced)} images={images} commands={commands} />)
    // The percent was written (its text is the one label a writer translates); no part rendered.
    expect(asked).toEqual(['format.percent'])
    expect(page.container.querySelector('[data-percent]')!.textContent).toBe(
      translate('fr', 'format.percent', { value: 43 }),
    )

    asked.length = 0
    page.rerender(
      <App view={transfer((card) => ({ ...advanced(card), pausing: true }))} images={images} commands={commands} />,
    )
    expect(asked).toContain('ui.transfer.pause')
  })

  it('shows after any run of Views what the last of them shows rendered afresh', () => {
    const runs: { name: string; views: View[] }[] = [
      {
        name: 'figures, then the shape, then figures back to the first ones',
        views: [transfer(), transfer(advanced), transfer((card) => ({ ...advanced(card), pausing: true })), transfer(() => ({ pausing: true }))],
      },
      {
        name: 'the rate and the detail go and come back',
        views: [
          transfer(),
          transfer(() => ({ rate: null, detailLabel: null, remaining: null })),
          transfer(advanced),
          transfer(),
        ],
      },
      {
        name: 'a file’s fraction becomes unknown, then known at its old value',
        views: [transfer(), transfer((card) => ({ files: sendingAt(card, null) })), transfer()],
      },
      {
        name: 'folded files, figures, unfolded',
        views: [
          transfer(() => ({ filesFolded: true })),
          transfer((card) => ({ ...advanced(card), filesFolded: true })),
          transfer(advanced),
        ],
      },
      { name: 'the card leaves and comes back', views: [transfer(advanced), sampleNamed('folderReady').view, transfer()] },
    ]
    for (const run of runs) {
      const page = renderApp(run.views[0]!)
      run.views.forEach((view, step) => {
        page.rerender(<App view={view} images={images} commands={commands} />)
        const fresh = renderApp(view)
        expect(withoutIds(page.container), `${run.name}, View ${step + 1}`).toBe(withoutIds(fresh.container))
        fresh.unmount()
      })
      page.unmount()
    }
  })
})

describe('the shell’s Views during an upload', () => {
  function mountRoot(first: View) {
    const store = createShownStore()
    store.set({ view: first, images })
    // Every commit of the page, whatever rendered in it.
    const commits = { count: 0 }
    const page = render(
      <Profiler id="page" onRender={() => commits.count++}>
        <ShellRoot store={store} commands={commands} />
      </Profiler>,
    )
    return {
      page,
      commits,
      show: (view: View, shownImages = images) => act(() => store.set({ view, images: shownImages })),
    }
  }

  it('writes a View that changes only the figures without rendering, and renders any other', () => {
    const { page, commits, show } = mountRoot(transfer())
    const steps: { name: string; view: View; images?: typeof images; rendered: boolean }[] = [
      { name: 'figures only', view: transfer(advanced), rendered: false },
      { name: 'the same View again', view: transfer(advanced), rendered: false },
      { name: 'the pause begins', view: transfer((card) => ({ ...advanced(card), pausing: true })), rendered: true },
      { name: 'figures only, back to the first', view: transfer(() => ({ pausing: true })), rendered: false },
      {
        name: 'other images',
        view: transfer(() => ({ pausing: true })),
        images: { ...images, poster: null },
        rendered: true,
      },
      { name: 'another screen', view: sampleNamed('folderReady').view, rendered: true },
    ]
    for (const step of steps) {
      const before = commits.count
      show(step.view, step.images)
      expect(commits.count > before, `${step.name}: rendered`).toBe(step.rendered)
      const fresh = render(<App view={step.view} images={step.images ?? images} commands={commands} />)
      expect(withoutIds(page.container), step.name).toBe(withoutIds(fresh.container))
      fresh.unmount()
    }
  })

  it('moves the stripes with a View that changes only the figures', () => {
    const { page, show } = mountRoot(transfer())
    const shifts = () =>
      [...page.container.querySelectorAll<HTMLElement>('.striped-moving')].map((fill) =>
        fill.style.getPropertyValue('--stripe-shift'),
      )
    expect(shifts()).toEqual(['6px', '6px'])
    vi.spyOn(performance, 'now').mockReturnValue(1200)
    show(transfer(advanced))
    expect(shifts()).toEqual(['12px', '12px'])
  })
})
