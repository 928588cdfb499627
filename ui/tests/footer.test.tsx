import { render, screen } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { sampleNamed } from '../src/samples'
import type { View } from '../src/view'

function renderFooter(footer: Partial<View['footer']>) {
  const base = structuredClone(sampleNamed('signIn').view)
  const view: View = { ...base, footer: { ...base.footer, ...footer } }
  const invoke = vi.fn((_command: string, _args?: Record<string, unknown>) => Promise.resolve(null))
  render(<App view={view} images={sampleNamed('signIn').images} commands={makeCommands(invoke)} />)
  return { invoke, toggle: screen.getByRole('button', { name: view.footer.version }) }
}

describe('footer', () => {
  // The folded part is left out of the page until it is opened; what it holds must still be
  // there, and usable, each time it is.
  it.each([
    { build: null, canCheckUpdates: false },
    { build: 'Build 2027.03.01-4f2a9c', canCheckUpdates: true },
  ])('folds and unfolds the build and the update check (build $build)', async (c) => {
    const user = userEvent.setup()
    const { invoke, toggle } = renderFooter({ ...c, updateStatus: 'Statut des mises à jour' })
    const check = () => screen.queryByRole('button', { name: 'Rechercher des mises à jour' })
    expect(toggle.getAttribute('aria-expanded')).toBe('false')
    expect(check()).toBeNull()
    expect(screen.queryByText('Statut des mises à jour')).toBeNull()

    for (let round = 0; round < 2; round++) {
      await user.click(toggle)
      expect(toggle.getAttribute('aria-expanded')).toBe('true')
      // The toggle names the fold it opens.
      const fold = document.getElementById(toggle.getAttribute('aria-controls') ?? '')
      expect(fold?.textContent).toContain('Statut des mises à jour')
      expect(screen.getByText('Statut des mises à jour')).toBeTruthy()
      expect(c.build === null || screen.queryByText(c.build) !== null).toBe(true)
      expect((check() as HTMLButtonElement).disabled).toBe(!c.canCheckUpdates)
      await user.click(check()!)
      await user.click(toggle)
      expect(toggle.getAttribute('aria-expanded')).toBe('false')
      expect(check()).toBeNull()
    }
    expect(invoke.mock.calls.filter(([command]) => command === 'check_updates').length).toBe(c.canCheckUpdates ? 2 : 0)
  })
})
