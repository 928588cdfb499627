import { join } from 'node:path'
import { act, fireEvent, render, screen, within } from '@testing-library/react'
import userEvent from '@testing-library/user-event'
import { describe, expect, it, vi } from 'vitest'
import { makeCommands } from '../src/bridge'
import { App } from '../src/components/App'
import { sampleNamed } from '../src/samples'
import type { AccountCard, FolderCard, SignInCard, TransferCard, View } from '../src/view'
import { inLanguage, readCatalogs } from './sample_language'

type Call = [string, Record<string, unknown> | undefined]

/// Renders a view with a command table that records every command; `answer` decides
/// what each command's promise does.
function renderView(view: View, answer: (command: string) => Promise<unknown> = () => Promise.resolve(null)) {
  const invoke = vi.fn((command: string, _args?: Record<string, unknown>) => answer(command))
  const commands = makeCommands(invoke)
  const images = sampleNamed('list').images
  const result = render(<App view={view} images={images} commands={commands} />)
  const rerender = (next: View) => result.rerender(<App view={next} images={images} commands={commands} />)
  const calls = () => invoke.mock.calls.map(([command, args]) => [command, args ?? {}] as Call)
  return { ...result, rerender, calls }
}

const catalogs = readCatalogs(join(__dirname, '../../desktop/core/catalogs'))
const sample = (name: string) => structuredClone(sampleNamed(name).view)
const withCard = <T,>(view: View, card: Partial<T>): View => ({ ...view, card: { ...view.card, ...card } as View['card'] })

describe('sign-in card', () => {
  it.each([
    { typed: '123456', sent: '123456' },
    { typed: '123 456', sent: '123456' },
    { typed: '123-456', sent: '123456' },
    { typed: '12345', sent: null },
    { typed: '12a345', sent: null },
  ])('code "$typed"', async ({ typed, sent }) => {
    const user = userEvent.setup()
    const { calls } = renderView(sample('signInCode'))
    await user.type(screen.getByPlaceholderText('123456'), `${typed}{Enter}`)
    const submit = screen.getByRole('button', { name: 'Se connecter' })
    expect((submit as HTMLButtonElement).disabled).toBe(sent === null)
    expect(calls().filter(([c]) => c === 'verify_code')).toEqual(sent === null ? [] : [['verify_code', { code: sent }]])
  })

  it('takes at most seven characters in the code field', () => {
    renderView(sample('signInCode'))
    expect((screen.getByPlaceholderText('123456') as HTMLInputElement).maxLength).toBe(7)
  })

  it.each([
    { typed: 'claire.filmsduquai.fr', sent: null },
    { typed: '  claire@filmsduquai.fr  ', sent: 'claire@filmsduquai.fr' },
  ])('e-mail "$typed"', async ({ typed, sent }) => {
    const user = userEvent.setup()
    const { calls } = renderView(sample('signIn'))
    await user.type(screen.getByRole('textbox'), typed)
    const submit = screen.getByRole('button', { name: 'Recevoir un code' })
    expect((submit as HTMLButtonElement).disabled).toBe(sent === null)
    await user.click(submit)
    expect(calls().filter(([c]) => c === 'sign_in')).toEqual(sent === null ? [] : [['sign_in', { email: sent }]])
  })

  it('takes a new e-mail from the view, keeps typing otherwise, and restarts fields with the step', async () => {
    const user = userEvent.setup()
    const view = sample('signIn')
    const { rerender } = renderView(view)
    const field = () => screen.getByRole('textbox') as HTMLInputElement
    await user.type(field(), 'typed@x.fr')
    rerender({ ...view })
    expect(field().value).toBe('typed@x.fr')
    rerender(withCard<SignInCard>(view, { email: 'prefilled@x.fr' }))
    expect(field().value).toBe('prefilled@x.fr')

    const code = withCard<SignInCard>(view, { email: 'prefilled@x.fr', step: 'code' })
    rerender(code)
    await user.type(screen.getByPlaceholderText('123456'), '123')
    rerender(withCard<SignInCard>(code, { step: 'email' }))
    rerender(code)
    expect((screen.getByPlaceholderText('123456') as HTMLInputElement).value).toBe('')
  })

  it('shows the e-mail in bold inside the sentence and restarts with an empty code', async () => {
    const user = userEvent.setup()
    const { calls, container } = renderView(sample('signInCode'))
    expect(container.querySelector('main strong')?.textContent).toBe('claire.moreau@filmsduquai.fr')
    await user.type(screen.getByPlaceholderText('123456'), '12')
    await user.click(screen.getByRole('button', { name: /autre adresse|recommencer|Changer/i }))
    expect((screen.getByPlaceholderText('123456') as HTMLInputElement).value).toBe('')
    expect(calls()).toContainEqual(['restart_sign_in', {}])
  })

  it('disables every field and the button while busy', () => {
    renderView(sample('signInBusy'))
    expect((screen.getByRole('textbox') as HTMLInputElement).disabled).toBe(true)
    expect((screen.getByRole('button', { name: 'Recevoir un code' }) as HTMLButtonElement).disabled).toBe(true)
  })
})

describe('list screen', () => {
  it('asks the program before removing, and the dialog follows the view', async () => {
    const user = userEvent.setup()
    const view = sample('list')
    const id = view.transfers[1].id
    const { calls, rerender } = renderView(view)
    await user.click(within(document.querySelector(`[data-transfer][data-key="${id}"]`)!).getByRole('button', { name: 'Retirer' }))
    expect(calls()).toEqual([['remove_transfer', { id, confirmed: false }]])
    expect(screen.queryByRole('alertdialog')).toBeNull()

    rerender({ ...view, confirmRemove: id })
    const dialog = screen.getByRole('alertdialog')
    await user.click(within(dialog).getByRole('button', { name: 'Retirer' }))
    expect(calls().at(-1)).toEqual(['remove_transfer', { id, confirmed: true }])
    expect(screen.getByRole('alertdialog')).toBeTruthy()

    await user.keyboard('{Escape}')
    expect(calls().at(-1)).toEqual(['cancel_remove', {}])
    rerender({ ...view, confirmRemove: null })
    expect(screen.queryByRole('alertdialog')).toBeNull()
  })

  it('says why a list refused for its size is not shown, instead of an empty list', () => {
    const empty = sample('listEmpty')
    const refused = sample('listRefused')
    const { rerender } = renderView(empty)
    expect(screen.getByText(empty.texts.empty)).toBeTruthy()
    expect(document.querySelector('[data-list-refusal]')).toBeNull()

    rerender(refused)
    const refusal = document.querySelector('[data-list-refusal]')!
    expect(within(refusal as HTMLElement).getByRole('status').textContent).toBe(refused.listRefusal)
    expect(screen.queryByText(refused.texts.empty)).toBeNull()

    // Local uploads are still listed under it.
    const list = sample('list')
    rerender({ ...list, listRefusal: refused.listRefusal })
    expect(document.querySelector('[data-list-refusal]')).toBeTruthy()
    expect(document.querySelectorAll('[data-transfer]').length).toBe(list.transfers.length)
  })

  it('says that a first list is coming, or that it could not be loaded, in place of the empty list', () => {
    const empty = sample('listEmpty')
    const cases = [
      { name: 'listLoading', shown: '[data-list-loading]', hidden: '[data-list-refusal]', tone: 'info' },
      { name: 'listLoadFailed', shown: '[data-list-refusal]', hidden: '[data-list-loading]', tone: 'warning' },
    ]
    const { rerender } = renderView(empty)
    for (const c of cases) {
      const view = sample(c.name)
      rerender(view)
      const box = document.querySelector(c.shown) as HTMLElement
      expect(box, c.name).toBeTruthy()
      const status = within(box).getByRole('status')
      expect(status.textContent).toBe(view.listLoading ?? view.listRefusal)
      expect(status.dataset.tone).toBe(c.tone)
      expect(document.querySelector(c.hidden), c.name).toBeNull()
      expect(screen.queryByText(empty.texts.empty), c.name).toBeNull()
    }
    // The list has come: the sign goes, and an empty list says so.
    rerender(empty)
    expect(document.querySelector('[data-list-loading]')).toBeNull()
    expect(screen.getByText(empty.texts.empty)).toBeTruthy()
  })

  it('sends the abandon commands from the abandon dialog', async () => {
    const user = userEvent.setup()
    const view = sample('authorizationConfirmAbandon')
    const { calls } = renderView(view)
    const dialog = screen.getByRole('alertdialog')
    await user.click(within(dialog).getByRole('button', { name: 'Abandonner' }))
    expect(calls().at(-1)).toEqual(['abandon_upload', { id: view.confirmAbandon, confirmed: true }])
    await user.click(within(dialog).getByRole('button', { name: 'Annuler' }))
    expect(calls().at(-1)).toEqual(['cancel_abandon', {}])
  })

  it('opens the authorization screen from the new-upload button of a list entry', async () => {
    const user = userEvent.setup()
    const view = sample('listAuthorizations')
    const { calls } = renderView(view)
    const entry = view.authorizations[0]
    await user.click(within(document.querySelector(`[data-authorization][data-key="${entry.id}"]`)!).getAllByRole('button', { name: 'Nouvel envoi' })[0])
    expect(calls()).toEqual([['open_authorization', { id: entry.id }]])
  })

  it('sends new_upload only from the authorization screen', async () => {
    const user = userEvent.setup()
    const view = sample('authorization')
    const { calls } = renderView(view)
    await user.click(screen.getByRole('button', { name: 'Nouvel envoi' }))
    expect(calls()).toEqual([['new_upload', { id: view.authorizations[0]?.id ?? (view.card as { authorization: { id: string } }).authorization.id, note: '' }]])
  })

  it.each([
    { choice: '', sent: null },
    { choice: 'org-distrib', sent: 'org-distrib' },
  ])('filter choice "$choice"', ({ choice, sent }) => {
    const { calls, container } = renderView(sample('listFiltered'))
    fireEvent.change(container.querySelector('select[data-filter]')!, { target: { value: choice } })
    expect(calls()).toEqual([['set_filter', { organization: sent }]])
  })

  it('shows a partner text that looks like markup as text', () => {
    const view = sample('list')
    view.transfers[0].recipient = '<img src=x onerror=alert(1)>'
    const { container } = renderView(view)
    expect(container.textContent).toContain('<img src=x onerror=alert(1)>')
    expect(container.querySelector('img[src="x"]')).toBeNull()
  })
})

describe('folder card', () => {
  const noteView = () => withCard<FolderCard>(sample('folderUpload'), { folder: '/dcp', canStart: true })

  it('saves an edited note before starting, and only then starts', async () => {
    const user = userEvent.setup()
    let release!: () => void
    const saved = new Promise<unknown>((done) => (release = () => done(null)))
    const { calls } = renderView(noteView(), (command) => (command === 'save_note' ? saved : Promise.resolve(null)))
    await user.type(screen.getByRole('textbox'), ' VF définitive ')
    await user.click(screen.getByRole('button', { name: 'Vérifier et envoyer' }))
    expect(calls()).toEqual([['save_note', { note: ' VF définitive ' }]])
    await act(async () => release())
    expect(calls()).toEqual([['save_note', { note: ' VF définitive ' }], ['start', {}]])
  })

  it.each([
    { typed: '', sent: ['start'] },
    { typed: '   ', sent: ['start'] },
  ])('starts at once when the note is unchanged ("$typed")', async ({ typed, sent }) => {
    const user = userEvent.setup()
    const { calls } = renderView(noteView())
    if (typed) await user.type(screen.getByRole('textbox'), typed)
    await user.click(screen.getByRole('button', { name: 'Vérifier et envoyer' }))
    expect(calls().map(([c]) => c)).toEqual(sent)
  })

  it('does not start when saving the note fails', async () => {
    const user = userEvent.setup()
    const { calls } = renderView(noteView(), (command) =>
      command === 'save_note' ? Promise.reject(new Error('refused')) : Promise.resolve(null),
    )
    await user.type(screen.getByRole('textbox'), 'note')
    await user.click(screen.getByRole('button', { name: 'Vérifier et envoyer' }))
    await act(async () => undefined)
    expect(calls().map(([c]) => c)).toEqual(['save_note'])
  })

  it('starts the note of another delivery from that delivery’s own note, and saves that text', async () => {
    // Two deliveries show the same kind of card; only the view's artwork generation, made
    // from the shown session's id, tells them apart.
    const user = userEvent.setup()
    const card = noteView().card as FolderCard
    const forDelivery = (generation: number, note: string): View => ({
      ...withCard<FolderCard>(noteView(), { note: { ...card.note!, value: note } }),
      artworkGeneration: generation,
    })
    const { calls, rerender } = renderView(forDelivery(101, ''))
    const field = () => screen.getByRole('textbox') as HTMLTextAreaElement
    await user.type(field(), 'texte de B')
    rerender(forDelivery(202, 'note de A'))
    expect(field().value).toBe('note de A')
    expect(screen.getByText('9 / 1000')).toBeTruthy()
    await user.type(field(), ' revue')
    await user.click(screen.getByRole('button', { name: 'Vérifier et envoyer' }))
    await act(async () => undefined)
    expect(calls()).toEqual([['save_note', { note: 'note de A revue' }], ['start', {}]])
  })

  it('keeps the typed note across views and sends the source check switch', async () => {
    const user = userEvent.setup()
    const view = noteView()
    const { calls, rerender } = renderView(view)
    await user.type(screen.getByRole('textbox'), 'gardée')
    rerender(withCard<FolderCard>(view, { note: { ...(view.card as FolderCard).note!, value: 'autre' } }))
    expect((screen.getByRole('textbox') as HTMLTextAreaElement).value).toBe('gardée')
    expect(screen.getByText('6 / 1000')).toBeTruthy()
    await user.click(screen.getByRole('checkbox'))
    expect(calls()).toEqual([['set_source_check', { enabled: false }]])
  })
})

describe('transfer card', () => {
  it('shows no percentage and no overall bar without a percent', () => {
    const { container } = renderView(withCard<TransferCard>(sample('transfer'), { percent: null }))
    expect(container.querySelector('[data-percent]')).toBeNull()
    expect(screen.queryByRole('progressbar', { name: 'Progression globale' })).toBeNull()
  })

  it.each([
    { fraction: 0.4299, value: '42' },
    { fraction: 0.29, value: '29' },
    { fraction: 0.57, value: '57' },
    { fraction: 0, value: '0' },
    { fraction: 1, value: '100' },
    { fraction: 1.5, value: '100' },
    { fraction: 0.999, value: '99' },
  ])('reports the progress $fraction to assistive technology as $value', ({ fraction, value }) => {
    renderView(withCard<TransferCard>(sample('transfer'), { fraction }))
    const bar = screen.getByRole('progressbar', { name: 'Progression globale' })
    expect(bar.getAttribute('aria-valuenow')).toBe(value)
  })

  it('shows an indeterminate bar for a fraction that is not a number', () => {
    const { container } = renderView(withCard<TransferCard>(sample('transfer'), { fraction: null }))
    const bar = screen.getByRole('progressbar', { name: 'Progression globale' })
    expect(bar.getAttribute('aria-valuenow')).toBeNull()
    expect(container.querySelector('[data-indeterminate]')).not.toBeNull()
  })

  it('keeps a folded file list folded across views until opened, then open', async () => {
    const user = userEvent.setup()
    const view = sample('transfer')
    const { container, rerender } = renderView(view)
    expect(container.querySelector('[data-files]')).toBeNull()
    rerender(withCard<TransferCard>(view, { percent: 43 }))
    expect(container.querySelector('[data-files]')).toBeNull()
    await user.click(screen.getByRole('button', { name: 'Détail des fichiers' }))
    rerender(withCard<TransferCard>(view, { percent: 44 }))
    expect(container.querySelectorAll('[data-file]').length).toBe((view.card as TransferCard).files.length)
  })

  it('keeps the pause button, disabled, while the pause is under way', () => {
    const pausing = withCard<TransferCard>(sample('transfer'), { canPause: false, pausing: true })
    renderView(pausing)
    const pause = screen.getByRole('button', { name: 'Mettre en pause' }) as HTMLButtonElement
    expect(pause.disabled).toBe(true)
  })

  it('pauses and resumes', async () => {
    const user = userEvent.setup()
    const { calls } = renderView(sample('transfer'))
    await user.click(screen.getByRole('button', { name: 'Mettre en pause' }))
    const paused = renderView(sample('paused'))
    await user.click(within(paused.container).getByRole('button', { name: 'Reprendre' }))
    expect([...calls(), ...paused.calls()]).toEqual([['pause', {}], ['start', {}]])
  })
})

describe('account card', () => {
  it('shows no members panel for a personal organisation', () => {
    const view = withCard<AccountCard>(sample('account'), { selected: 'org-personal', canLeave: false, canManage: false })
    const { container } = renderView(view)
    expect(container.querySelector('[data-member]')).toBeNull()
  })

  it('focuses the create field when asked, and creates with the trimmed name', async () => {
    const user = userEvent.setup()
    const { calls, container } = renderView(sample('accountCreate'))
    const field = container.querySelector('[data-create-organization-field]') as HTMLInputElement
    expect(document.activeElement).toBe(field)
    await user.type(field, '  Atelier  {Enter}')
    expect(calls()).toEqual([['account_create_organization', { name: 'Atelier' }]])
    expect(field.value).toBe('')
  })

  it('sends member, invitation, move and language commands', async () => {
    const user = userEvent.setup()
    const view = sample('account')
    const card = view.card as AccountCard
    const { calls, container } = renderView(view)
    fireEvent.change(within(container.querySelector('[data-member][data-key="acc-2"]')!).getByRole('combobox'), { target: { value: 'admin' } })
    await user.click(within(container.querySelector('[data-member][data-key="acc-2"]')!).getByRole('button'))
    await user.click(within(container.querySelector('[data-member-invitation][data-key="inv-1"]')!).getByRole('button'))
    await user.click(within(container.querySelector(`[data-movable][data-key="${card.deliveries[0].id}"]`)!).getByRole('button'))
    fireEvent.change(container.querySelector('select[data-language]')!, { target: { value: 'de' } })
    await user.type(screen.getByPlaceholderText('Adresse e-mail à inviter'), ' new@x.fr {Enter}')
    expect(calls()).toEqual([
      ['account_change_role', { accountId: 'acc-2', role: 'admin' }],
      ['account_remove_member', { accountId: 'acc-2' }],
      ['account_revoke_invitation', { id: 'inv-1' }],
      ['account_move_delivery', { id: card.deliveries[0].id, organization: 'org-quai' }],
      ['account_set_language', { locale: 'de' }],
      ['account_invite_member', { email: 'new@x.fr', role: 'member' }],
    ])
  })

  it('sends an invitation the browser would refuse, so that the program answers it', async () => {
    // The browser's own check of an e-mail field would cancel this submit silently; the
    // page's rule (an "@") decides, and the program's notice tells what is wrong.
    const user = userEvent.setup()
    const { calls } = renderView(sample('account'))
    await user.type(screen.getByPlaceholderText('Adresse e-mail à inviter'), 'lea@@north.example')
    const invite = screen.getByRole('button', { name: 'Inviter' }) as HTMLButtonElement
    expect(invite.disabled).toBe(false)
    await user.click(invite)
    expect(calls()).toEqual([['account_invite_member', { email: 'lea@@north.example', role: 'member' }]])
  })

  it('starts another account’s card from that account’s own fields', async () => {
    const user = userEvent.setup()
    const view = sample('account')
    const { container, rerender } = renderView(view)
    const field = () => container.querySelector('[data-create-organization-field]') as HTMLInputElement
    await user.type(field(), 'Atelier')
    rerender({ ...view })
    expect(field().value).toBe('Atelier')
    rerender(withCard<AccountCard>(view, { email: 'hugo.lambert@filmsduquai.fr' }))
    expect(field().value).toBe('')
  })

  it('saves a changed name only', async () => {
    const user = userEvent.setup()
    const { calls } = renderView(sample('account'))
    const save = screen.getByRole('button', { name: 'Enregistrer' }) as HTMLButtonElement
    expect(save.disabled).toBe(true)
    const field = screen.getByLabelText('Votre nom')
    await user.clear(field)
    await user.type(field, ' Claire M. ')
    await user.click(save)
    expect(calls()).toEqual([['account_rename', { name: 'Claire M.' }]])
  })
})

describe('controls that repeat one label on every row', () => {
  // A screen reader hears such a control's name alone ("Retirer", "Retirer", ...); its
  // description must name the row it acts on, from the row's own visible text.
  const account = sample('account')
  const card = account.card as AccountCard
  const quai = card.deliveries[0].suggestion
  const fullAccount = withCard<AccountCard>(account, {
    invitations: [
      ...card.invitations,
      { id: 'inv-2', email: 'regie@filmsduquai.fr', roleLabel: 'Administrateur', expires: null },
    ],
    pendingMemberInvitations: [
      ...card.pendingMemberInvitations,
      { id: 'pend-2', organization: 'Cinéma Le Méliès', invitedBy: null },
    ],
    deliveries: [...card.deliveries, { ...card.deliveries[0], id: 'del-2', title: 'Marée Basse' }],
    authorizations: card.authorizations.map((entry) => ({ ...entry, organizationId: 'org-personal', suggestion: quai })),
  })

  // One film sent to two cinemas: the title alone does not tell the rows apart.
  const list = sample('list')
  const sameFilm = {
    ...list,
    transfers: list.transfers.map((row, i) =>
      i === 2 ? { ...row, title: 'Marée Basse' } : i === 4 ? { ...row, organization: 'Les Films du Quai' } : row,
    ),
  }
  const removable = sameFilm.transfers.filter((row) => row.canRemove).map((row) => row.id)
  const authorizations = sample('listAuthorizations')
  const authorizationCard = sample('authorizationFull')
  const uploads = (authorizationCard.card as Extract<View['card'], { kind: 'authorization' }>).authorization.uploads

  const cases: {
    what: string
    view: View
    rows: string
    name: string
    described: { key: string; description: string }[]
  }[] = [
    {
      what: 'remove a member',
      view: fullAccount,
      rows: '[data-member]',
      name: 'Retirer',
      described: [
        { key: 'acc-2', description: 'hugo.lambert@filmsduquai.fr' },
        { key: 'acc-3', description: 'ines.benali@filmsduquai.fr' },
      ],
    },
    {
      what: 'cancel a sent invitation',
      view: fullAccount,
      rows: '[data-member-invitation]',
      name: 'Annuler',
      described: [
        { key: 'inv-1', description: 'projection@filmsduquai.fr' },
        { key: 'inv-2', description: 'regie@filmsduquai.fr' },
      ],
    },
    {
      what: 'join an organisation',
      view: fullAccount,
      rows: '[data-pending-invitation]',
      name: 'Rejoindre',
      described: [
        { key: 'pend-1', description: 'Atelier Lumière' },
        { key: 'pend-2', description: 'Cinéma Le Méliès' },
      ],
    },
    {
      what: 'move a delivery or an authorization',
      view: fullAccount,
      rows: '[data-movable]',
      name: 'Rattacher à Les Films du Quai',
      described: [
        { key: card.deliveries[0].id, description: 'Les Heures Claires' },
        { key: 'del-2', description: 'Marée Basse' },
        { key: card.authorizations[0].id, description: 'Sorties nationales — printemps' },
      ],
    },
    {
      what: 'remove a transfer from the list',
      view: sameFilm,
      rows: '[data-transfer]',
      name: 'Retirer',
      described: [
        { key: removable[0], description: 'Marée Basse Le Grand Action' },
        { key: removable[1], description: 'Marée Basse Festival de Lussas' },
        { key: removable[2], description: 'Nuit Blanche à Sète Cinéma Utopia' },
        { key: removable[3], description: 'Les Saisons d’Élise Ciné 104 · Les Films du Quai' },
      ],
    },
    {
      what: 'start a new upload from the list',
      view: authorizations,
      rows: '[data-authorization]',
      name: 'Nouvel envoi',
      described: authorizations.authorizations.map((entry) => ({ key: entry.id, description: entry.title })),
    },
    {
      what: 'abandon an upload of an authorization',
      view: authorizationCard,
      rows: '[data-upload]',
      name: 'Abandonner',
      described: uploads.map((upload) => ({ key: upload.id, description: upload.title })),
    },
  ]

  it.each(cases)('$what', ({ view, rows, name, described }) => {
    const { container } = renderView(view)
    // The name stays the visible label, and no row is left out.
    expect(screen.getAllByRole('button', { name })).toHaveLength(described.length)
    expect(new Set(described.map((entry) => entry.description)).size).toBe(described.length)
    for (const { key, description } of described) {
      const row = container.querySelector<HTMLElement>(`${rows}[data-key="${key}"]`)
      expect(row, key).not.toBeNull()
      const control = within(row!).getByRole('button', { name })
      // Its own row's control is the one control that carries the row's description.
      expect(screen.queryAllByRole('button', { name, description }), description).toEqual([control])
    }
  })
})

describe('film panel', () => {
  it.each([
    { distributorLogo: 'data:image/png;base64,bG9nbw==', logo: true, name: false },
    { distributorLogo: null, logo: false, name: true },
  ])('shows the distributor logo, else the name (logo $logo)', ({ distributorLogo, logo, name }) => {
    const view = sample('transfer')
    const images = { ...sampleNamed('transfer').images, distributorLogo }
    const { container } = render(<App view={view} images={images} commands={makeCommands(() => Promise.resolve(null))} />)
    expect(container.querySelector('[data-distributor-logo]') !== null).toBe(logo)
    expect(within(container.querySelector('[data-film]') as HTMLElement).queryByText(view.film!.distributorName!) !== null).toBe(name)
    expect(container.querySelector('[data-poster]')).not.toBeNull()
  })
})

describe('document', () => {
  it('follows the view’s language', () => {
    // The program sends its own texts in the view's language too.
    const view = sample('list')
    const { rerender } = renderView(inLanguage(view, 'de', catalogs))
    expect(document.documentElement.lang).toBe('de')
    expect(screen.getByRole('button', { name: 'Aktualisieren' })).toBeTruthy()
    rerender(inLanguage(view, 'es', catalogs))
    expect(document.documentElement.lang).toBe('es')
    expect(screen.getByRole('button', { name: 'Actualizar' })).toBeTruthy()
  })
})

describe('the steps’ outcomes for a screen reader', () => {
  const transfer = sample('transfer')
  const withStatuses = (statuses: View['steps'][number]['status'][]) => ({
    ...transfer,
    steps: transfer.steps.map((step, i) => ({ ...step, status: statuses[i] })),
  })
  const said = (container: HTMLElement) => container.querySelector('[data-step-outcome]')?.textContent ?? ''
  const labels = transfer.steps.map((step) => step.label)

  it.each([
    {
      what: 'a step that fails is said once, when it fails',
      next: withStatuses(['done', 'done', 'done', 'failed', 'upcoming']),
      said: `${labels[3]}, étape en échec`,
    },
    {
      what: 'a step done is said',
      next: withStatuses(['done', 'done', 'done', 'done', 'current']),
      said: `${labels[3]}, étape terminée`,
    },
    {
      what: 'a skipped check with its warning',
      next: withStatuses(['done', 'done', 'skippedWarning', 'current', 'upcoming']),
      said: `${labels[2]}, étape sautée, avec un avertissement`,
    },
    { what: 'a new current step is not an outcome', next: withStatuses(['done', 'done', 'done', 'upcoming', 'current']), said: '' },
    { what: 'the same steps again say nothing', next: withStatuses(['done', 'done', 'done', 'current', 'upcoming']), said: '' },
  ])('$what', ({ next, said: expected }) => {
    const { container, rerender } = renderView(withStatuses(['done', 'done', 'done', 'current', 'upcoming']))
    // Nothing is said of the steps a screen shows first.
    expect(said(container)).toBe('')
    rerender(next)
    expect(said(container)).toBe(expected)
  })

  it('names each step’s outcome beside its label, not by colour alone', () => {
    const { container } = renderView(withStatuses(['done', 'skipped', 'failed', 'current', 'upcoming']))
    // What assistive technology reads: the texts not hidden from it, each step in one text.
    const read = (row: Element) =>
      [...row.childNodes]
        .filter((node) => !(node instanceof Element && node.getAttribute('aria-hidden') === 'true'))
        .map((node) => node.textContent)
        .filter((text) => text !== '')
    const rows = [...container.querySelectorAll('[data-status]')].map(read)
    expect(rows).toEqual([
      [`${labels[0]}, étape terminée`],
      [`${labels[1]}, étape sautée`],
      [`${labels[2]}, étape en échec`],
      [labels[3]],
      [labels[4]],
    ])
  })
})
