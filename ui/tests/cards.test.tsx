import { render, within } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { sampleNamed } from '../src/samples'
import type { FileRow, TransferCard, View } from '../src/view'

// The transfer card's file entries are drawn again only when their own record or texts changed;
// each case changes one thing between two views and reads every entry after the second.
const images = sampleNamed('list').images
const commands = makeCommands(vi.fn(() => Promise.resolve(null)))

function transferView(change: (card: TransferCard) => Partial<TransferCard>, locale?: View['locale']): View {
  const view = structuredClone(sampleNamed('transfer').view)
  const card = { ...(view.card as TransferCard), filesFolded: false }
  return { ...view, locale: locale ?? view.locale, card: { ...card, ...change(card) } }
}

const withFile = (files: FileRow[], index: number, row: Partial<FileRow>) =>
  files.map((file, i) => (i === index ? { ...file, ...row } : file))

function entries(container: HTMLElement) {
  return [...container.querySelectorAll('[data-file]')].map((entry) => {
    const bar = within(entry as HTMLElement).getByRole('progressbar')
    return {
      state: entry.querySelector('[data-file-state]')!.textContent,
      value: bar.getAttribute('aria-valuenow'),
      label: bar.getAttribute('aria-label'),
      moving: bar.firstElementChild!.classList.contains('striped-moving'),
    }
  })
}

describe('transfer card file list', () => {
  const cases: {
    name: string
    next: View
    expect: (file: ReturnType<typeof entries>[number], index: number) => void
  }[] = [
    {
      name: 'the sending file advances',
      next: transferView((card) => ({ files: withFile(card.files, 4, { fraction: 0.62 }) })),
      expect: (file, i) => expect(file.value).toBe(i === 4 ? '62' : i < 4 ? '100' : '0'),
    },
    {
      name: 'the sending file is sent and the next one starts',
      next: transferView((card) => ({
        files: withFile(withFile(card.files, 4, { fraction: 1, moving: false, state: 'sent' }), 5, {
          moving: true,
          state: 'sending',
        }),
      })),
      expect: (file, i) => {
        expect(file.state).toBe(i <= 4 ? 'envoyé' : i === 5 ? 'envoi en cours' : 'en attente')
        expect(file.moving).toBe(i === 5)
      },
    },
    {
      name: 'the language changes and no file does',
      next: transferView(() => ({}), 'en'),
      expect: (file, i) => {
        expect(file.state).toBe(i < 4 ? 'sent' : i === 4 ? 'sending' : 'waiting')
        expect(file.label).toMatch(/^Progress of /)
      },
    },
  ]

  it.each(cases)('follows the view when $name', ({ next, expect: check }) => {
    const first = transferView(() => ({}))
    const { container, rerender } = render(<App view={first} images={images} commands={commands} />)
    expect(entries(container)).toHaveLength(7)
    rerender(<App view={next} images={images} commands={commands} />)
    const after = entries(container)
    expect(after).toHaveLength(7)
    after.forEach((file, i) => check(file, i))
  })
})
