import { render, screen } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { sampleNamed } from '../src/samples'
import type { Images, TransferCard, View } from '../src/view'

// The parts of the frame (sidebar, film panel, card, footer, dialogs) are not rendered again
// while their own part of the view, the language and the images are equal. Each case changes
// one of them alone between two views of an upload and reads the change on the screen.
const commands = makeCommands(vi.fn(() => Promise.resolve(null)))
const start = sampleNamed('transfer')

const text = (value: string) => screen.queryAllByText(value, { normalizer: (s) => s.trim() }).length > 0
const posterSrc = (container: HTMLElement) => container.querySelector('[data-poster]')?.getAttribute('src') ?? null
const sidebarLogoSrc = (container: HTMLElement) => container.querySelector('[data-logo]')?.getAttribute('src') ?? null
const card = (view: View) => view.card as TransferCard
const OTHER_IMAGE = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='

describe('frame parts follow their own slice of the view', () => {
  const cases: {
    name: string
    change: (view: View, images: Images) => void
    shows: (container: HTMLElement) => void
  }[] = [
    {
      name: 'the identity',
      change: (view) => (view.identity.name = 'Cinéma Le Rex'),
      shows: () => expect(text('Cinéma Le Rex')).toBe(true),
    },
    {
      name: 'the environment badge',
      change: (view) => (view.identity.environment = 'Recette'),
      shows: (container) => expect(container.querySelector('[data-environment]')?.textContent).toBe('Recette'),
    },
    {
      name: 'a summary line',
      change: (view) => (view.summary = ['3 envois en cours']),
      shows: (container) => expect(container.querySelector('[data-summary]')?.textContent).toBe('3 envois en cours'),
    },
    {
      name: 'a step’s label',
      change: (view) => (view.steps[4].label = 'Contrôle final'),
      shows: () => expect(text('Contrôle final')).toBe(true),
    },
    {
      name: 'the account header',
      change: (view) => (view.account!.name = 'Paul Girard'),
      shows: () => expect(text('Paul Girard')).toBe(true),
    },
    {
      name: 'the film’s title',
      change: (view) => (view.film!.title = 'Les Heures Sombres'),
      shows: () => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Les Heures Sombres'),
    },
    {
      name: 'the sender’s note appears',
      change: (view) => (view.film!.note = 'Version restaurée'),
      shows: (container) => expect(container.querySelector('[data-sender-note]')?.textContent).toContain('Version restaurée'),
    },
    {
      name: 'the card’s percent',
      change: (view) => {
        card(view).percent = 43
        card(view).fraction = 0.43
      },
      shows: (container) => expect(container.querySelector('[data-percent]')?.textContent).toBe('43 %'),
    },
    {
      name: 'the card’s rate',
      change: (view) => (card(view).rate = '40,1 Mo/s'),
      shows: (container) => expect(container.querySelector('[data-rate]')?.textContent).toBe('40,1 Mo/s'),
    },
    {
      name: 'the footer’s version',
      change: (view) => (view.footer.version = 'Version 1.0.6'),
      shows: () => expect(text('Version 1.0.6')).toBe(true),
    },
    {
      name: 'the footer’s offer',
      change: (view) => (view.footer.offer = 'La version 1.1 est disponible.'),
      shows: (container) => expect(container.querySelector('[data-offer]')?.textContent).toContain('La version 1.1 est disponible.'),
    },
    {
      name: 'the removal question opens',
      change: (view) => (view.confirmRemove = 'transfer-1'),
      shows: () => expect(screen.getByRole('alertdialog').textContent).toContain('Retirer cet envoi ?'),
    },
    {
      name: 'the poster',
      change: (_view, images) => (images.poster = OTHER_IMAGE),
      shows: (container) => expect(posterSrc(container)).toBe(OTHER_IMAGE),
    },
    {
      name: 'the recipient’s logo',
      change: (_view, images) => (images.logo = OTHER_IMAGE),
      shows: (container) => expect(sidebarLogoSrc(container)).toBe(OTHER_IMAGE),
    },
    {
      name: 'the language, every other field equal',
      change: (view) => {
        view.locale = 'en'
      },
      shows: (container) => {
        expect(text('Recipient’s instructions')).toBe(true)
        expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy()
        expect(container.querySelector('[data-percent]')?.textContent).toBe('42%')
        expect(container.querySelector('[data-offer]')?.textContent).toContain('Later')
      },
    },
  ]

  for (const c of cases) {
    it(c.name, () => {
      // Both views arrive as fresh objects, as they do from the program.
      const first = structuredClone(start)
      first.view.footer.offer = 'Une mise à jour est prête.'
      const { container, rerender } = render(<App view={first.view} images={first.images} commands={commands} />)
      const next = structuredClone(first)
      c.change(next.view, next.images)
      rerender(<App view={next.view} images={next.images} commands={commands} />)
      c.shows(container)
    })
  }

})
