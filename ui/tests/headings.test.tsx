import { fireEvent, render } from '@testing-library/react'
import { describe, expect, it } from 'vitest'
import { Panel, PanelHeader } from '../src/components/ui'

// A panel's heading is cut to two lines; its whole text is its tooltip only while it is cut.
// The window's web view keeps drawing a tooltip until the pointer moves, so a heading whose
// text changes under a resting pointer must not leave the old text's tooltip behind.

/// Makes the heading measure as cut (its text taller than its two lines) or not.
function measureAs(heading: HTMLElement, cut: boolean) {
  Object.defineProperty(heading, 'clientHeight', { configurable: true, value: 60 })
  Object.defineProperty(heading, 'scrollHeight', { configurable: true, value: cut ? 90 : 60 })
  Object.defineProperty(heading, 'clientWidth', { configurable: true, value: 400 })
  Object.defineProperty(heading, 'scrollWidth', { configurable: true, value: 400 })
}

const kinds = [
  { kind: 'panel', draw: (title: string) => <Panel title={title} /> },
  { kind: 'panel header', draw: (title: string) => <PanelHeader title={title} /> },
]

describe('a panel heading\'s tooltip', () => {
  it('is the whole text while the heading is cut, and none while it fits', () => {
    for (const { kind, draw } of kinds) {
      for (const cut of [false, true]) {
        const { container, unmount } = render(draw('Lecture du dossier'))
        const heading = container.querySelector('h2')!
        expect(heading.hasAttribute('title'), `${kind}, before the pointer`).toBe(false)
        measureAs(heading, cut)
        fireEvent.mouseEnter(heading)
        expect(heading.getAttribute('title'), `${kind}, cut: ${cut}`).toBe(cut ? 'Lecture du dossier' : null)
        unmount()
      }
    }
  })

  it('never outlives the text it was given for: a changed heading is a new element without one', () => {
    for (const { kind, draw } of kinds) {
      const { container, rerender } = render(draw('Lecture du dossier'))
      const first = container.querySelector('h2')!
      measureAs(first, true)
      fireEvent.mouseEnter(first)
      expect(first.title).toBe('Lecture du dossier')
      rerender(draw('Envoi en cours'))
      const second = container.querySelector('h2')!
      expect(second, kind).not.toBe(first)
      expect(second.textContent).toBe('Envoi en cours')
      expect(second.hasAttribute('title'), kind).toBe(false)
      // The same text again keeps the element (and its tooltip) as it is.
      rerender(draw('Envoi en cours'))
      expect(container.querySelector('h2'), kind).toBe(second)
    }
  })

  it('gives a heading drawn from parts its own whole text when cut', () => {
    const { container } = render(<PanelHeader title={<span>Membres de Films du Nord</span>} tooltip="Membres de Films du Nord" />)
    const heading = container.querySelector('h2')!
    measureAs(heading, true)
    fireEvent.mouseEnter(heading)
    expect(heading.title).toBe('Membres de Films du Nord')
  })
})
