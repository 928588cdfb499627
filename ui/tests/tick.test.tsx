import { render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { sampleNamed } from '../src/samples'
import type { TransferCard, View } from '../src/view'

// During an upload the page receives several views a second, and each one's commit ends in a
// frame the window repaints. A progress tick must touch only the texts and the bars that
// changed: no element made again, no attribute set to the value it had.
const commands = makeCommands(vi.fn(() => Promise.resolve(null)))
const images = sampleNamed('transfer').images
const SENDING = 4

function transfer(change: (card: TransferCard) => Partial<TransferCard>): View {
  const view = structuredClone(sampleNamed('transfer').view)
  const card = { ...(view.card as TransferCard), filesFolded: false }
  view.card = { ...card, ...change(card) }
  return view
}

const sendingAt = (card: TransferCard, fraction: number) =>
  card.files.map((file, i) => (i === SENDING ? { ...file, fraction } : file))

/// Where a mutation landed, in words: a text by its new content (any space as a plain one), an
/// attribute by its name and the bar it belongs to ("fill" for the bar's moving part).
function describeMutation(record: MutationRecord): string {
  if (record.type === 'characterData') return `text ${record.target.textContent!.replace(/\s/g, ' ')}`
  if (record.type === 'childList') return `children of <${(record.target as Element).tagName}>`
  const element = record.target as Element
  const bar = element.closest('[role="progressbar"]')
  const owner = bar ? `${bar.getAttribute('aria-label')}${bar === element ? '' : ' fill'}` : element.tagName
  return `${record.attributeName} of ${owner}`
}

function renderAndWatch(first: View) {
  const { container, rerender } = render(<App view={first} images={images} commands={commands} />)
  const observer = new MutationObserver(() => {})
  observer.observe(container, {
    subtree: true,
    attributes: true,
    attributeOldValue: true,
    childList: true,
    characterData: true,
  })
  return {
    container,
    tick(next: View) {
      rerender(<App view={next} images={images} commands={commands} />)
      const records = observer.takeRecords()
      observer.disconnect()
      return records
    },
  }
}

afterEach(() => vi.restoreAllMocks())

describe('a progress tick', () => {
  const cases: { name: string; next: View; touched: string[] }[] = [
    {
      name: 'within a percent: sizes, rate and both bars move, no whole percent changes',
      next: transfer((card) => ({
        fraction: 0.4249,
        sizeLabel: '65,9 Go / 155,1 Go',
        rate: '38,9 Mo/s',
        files: sendingAt(card, card.files[SENDING]!.fraction! + 0.004),
      })),
      touched: [
        'style of Progression de LesHeuresClaires_FTR_j2c_r01.mxf fill',
        'style of Progression globale fill',
        'text 38,9 Mo/s',
        'text 65,9 Go / 155,1 Go',
      ],
    },
    {
      name: 'across a whole percent: the percent and the bar’s values follow',
      next: transfer(() => ({ percent: 43, fraction: 0.43 })),
      touched: [
        'aria-valuenow of Progression globale',
        'aria-valuetext of Progression globale',
        'data-value of Progression globale',
        'data-value of Progression globale fill',
        'style of Progression globale fill',
        'text 43 %',
      ],
    },
    {
      name: 'the rate alone',
      next: transfer(() => ({ rate: '12 Mo/s' })),
      touched: ['text 12 Mo/s'],
    },
    {
      name: 'the same view again',
      next: transfer(() => ({})),
      touched: [],
    },
  ]

  it.each(cases)('touches only what changed: $name', ({ next, touched }) => {
    // The stripes' offset follows the clock; held still here, so only the view moves things.
    vi.spyOn(performance, 'now').mockReturnValue(1000)
    const page = renderAndWatch(transfer(() => ({})))
    const records = page.tick(next)
    expect(records.map(describeMutation).sort()).toEqual(touched)
    for (const record of records.filter((r) => r.type === 'attributes')) {
      const now = (record.target as Element).getAttribute(record.attributeName!)
      expect(now, describeMutation(record)).not.toBe(record.oldValue)
    }
  })

  it('leaves the bars at the view’s fractions with their values for a screen reader', () => {
    vi.spyOn(performance, 'now').mockReturnValue(1000)
    const page = renderAndWatch(transfer(() => ({})))
    page.tick(
      transfer((card) => ({ percent: 43, fraction: 0.4372, files: sendingAt(card, 0.615) })),
    )
    const bars = [...page.container.querySelectorAll<HTMLElement>('[role="progressbar"]')]
    const main = bars.find((bar) => bar.getAttribute('aria-label') === 'Progression globale')!
    const sending = bars.find((bar) => bar.getAttribute('aria-label') === 'Progression de LesHeuresClaires_FTR_j2c_r01.mxf')!
    const fill = (bar: HTMLElement) => (bar.firstElementChild as HTMLElement).style.width
    expect([main.getAttribute('aria-valuenow'), main.getAttribute('aria-valuetext'), fill(main)]).toEqual([
      '43',
      '43%',
      '43.72%',
    ])
    expect([sending.getAttribute('aria-valuenow'), fill(sending)]).toEqual(['61', '61.5%'])
  })
})
