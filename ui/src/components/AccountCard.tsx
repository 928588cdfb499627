// The account screen: identity, name and language, invitations to this account, the
// organisations with their members and invitations, and the items that can change
// organisation. Every control but the organisation buttons waits while the card is busy.
import { memo, useEffect, useId, useRef, useState, type FormEvent, type ReactNode } from 'react'
import { fire, type Commands } from '../bridge'
import { useShell } from '../page'
import { sameJson } from '../same'
import type {
  AccountCard as Card,
  AccountListName,
  AccountOrganization,
  InvitationRow,
  MemberRow,
  MoveEntry,
  PendingInvitationRow,
} from '../view'
import {
  Button,
  Heading,
  LabelAround,
  NoticeBox,
  Panel,
  PanelHeader,
  TextLink,
  TextThenSeparator,
  cx,
  fieldClass,
  selectClass,
} from './ui'
import { accountWindow } from '../windows'
import { LongList, sameSlot, section, slotClass, slotProps, type SectionWindow, type Slot } from './VirtualList'

function NameForm({ card }: { card: Card }) {
  const { commands, t } = useShell()
  const current = card.name ?? ''
  const [name, setName] = useState(current)
  const id = useId()
  const changed = name.trim() !== current
  const submit = (event: FormEvent) => {
    event.preventDefault()
    if (!changed || card.busy) return
    fire(commands.renameAccount(name.trim()))
  }
  return (
    <form className="flex flex-col gap-2" onSubmit={submit}>
      <label htmlFor={id} className="text-small font-medium text-ink">
        {t('ui.account.your_name')}
      </label>
      <div className="flex items-center gap-3">
        <input
          id={id}
          className={fieldClass}
          placeholder={t('ui.account.name_placeholder')}
          maxLength={120}
          value={name}
          disabled={card.busy}
          onChange={(event) => setName(event.target.value)}
        />
        <Button type="submit" variant="secondary" disabled={!changed || card.busy}>
          {t('ui.account.save')}
        </Button>
      </div>
    </form>
  )
}

/// The language is applied when the person has chosen it: at once when picked from the open
/// list, but on Enter or on leaving the selector when walked to with the arrow keys, which
/// change a closed selector's value at every press (each language passed would otherwise be
/// saved and the whole window drawn again in it).
function LanguageSelector({ card }: { card: Card }) {
  const { commands, t } = useShell()
  const id = useId()
  const [pending, setPending] = useState<string | null>(null)
  const byKey = useRef(false)
  const apply = (locale: string | null) => {
    setPending(null)
    if (locale !== null && locale !== card.locale) fire(commands.setLanguage(locale))
  }
  return (
    <div className="flex flex-col gap-2">
      <label htmlFor={id} className="text-small font-medium text-ink">
        {t('ui.account.language')}
      </label>
      <select
        id={id}
        data-language="true"
        className={cx(selectClass, 'min-h-[58px] w-auto min-w-[200px] max-w-full self-start')}
        value={pending ?? card.locale}
        disabled={card.busy}
        onKeyDown={(event) => {
          if (event.key === 'Enter') {
            event.preventDefault()
            apply(pending)
          } else if (!event.altKey) {
            // Alt with an arrow opens the list, from which a choice applies at once.
            byKey.current = true
          }
        }}
        onKeyUp={() => {
          byKey.current = false
        }}
        onBlur={() => apply(pending)}
        onChange={(event) => {
          if (byKey.current) setPending(event.target.value)
          else apply(event.target.value)
        }}
      >
        {card.languages.map((option) => (
          <option key={option.locale} value={option.locale} lang={option.locale}>
            {option.name}
          </option>
        ))}
      </select>
    </div>
  )
}

function CreateOrganizationForm({ card }: { card: Card }) {
  const { commands, t } = useShell()
  const [name, setName] = useState('')
  const field = useRef<HTMLInputElement>(null)
  const seen = useRef<number | null>(null)

  // The field takes the focus when the card appears asking for it, and each time the
  // program raises the counter again.
  useEffect(() => {
    if (card.focusCreate > 0 && card.focusCreate !== seen.current) field.current?.focus()
    seen.current = card.focusCreate
  }, [card.focusCreate])

  const submit = (event: FormEvent) => {
    event.preventDefault()
    if (name.trim() === '' || card.busy) return
    fire(commands.createOrganization(name.trim()))
    setName('')
  }
  return (
    <form className="flex items-center gap-3" onSubmit={submit}>
      <input
        ref={field}
        data-create-organization-field="true"
        aria-label={t('ui.account.new_organization')}
        className={fieldClass}
        placeholder={t('ui.account.new_organization')}
        value={name}
        disabled={card.busy}
        onChange={(event) => setName(event.target.value)}
      />
      <Button type="submit" variant="secondary" disabled={name.trim() === '' || card.busy}>
        {t('ui.account.create')}
      </Button>
    </form>
  )
}

// Rows repeat one label on their controls ("remove", "cancel", "join", the move button): each
// such control is described by its row's own visible text, so that a screen reader tells the
// rows apart while the control's name stays what is shown.

// A roster, and the items that can change organisation, may hold a hundred thousand entries:
// they are long lists (VirtualList), and each entry is drawn again only when its own record,
// the card's busy flag, the organisations or its place changed.

/// What an entry of the card's long lists reads of the card.
interface EntryProps {
  busy: boolean
  canManage: boolean
  slot?: Slot
}

// A long list's entries are placed one under the other; the rule between two is each one's top.
// There each entry is one line of the list's fixed height (ENTRY_HEIGHT): a text too long for
// it is cut with an ellipsis, whole in its tooltip and in the names read aloud.
function entryClass(slot: Slot | undefined, base: string): string {
  return cx(
    base,
    slot ? 'h-[47px] flex-nowrap overflow-hidden' : 'flex-wrap',
    slot && slotClass,
    slot && slot.index > 0 && 'border-t border-line',
  )
}

// The text of an entry: wrapped in a short list, one line in a long one.
function entryText(slot: Slot | undefined): string {
  return slot ? 'truncate' : 'break-anywhere'
}

function sameEntryProps(before: EntryProps, after: EntryProps): boolean {
  return before.busy === after.busy && before.canManage === after.canManage && sameSlot(before.slot, after.slot)
}

// An entry of a long list outside the window the card holds: as high as an entry, named by the
// loading text and busy for assistive technology until its window arrives. It takes the focus,
// so that the Tab key walks on through the list meanwhile; the entry's first control takes it
// over when it arrives (VirtualList).
const LoadingEntry = memo(function LoadingEntry({ slot }: { slot: Slot }) {
  const { t } = useShell()
  const text = t('list.loading')
  return (
    <li
      data-placeholder="true"
      aria-busy="true"
      aria-label={text}
      tabIndex={0}
      {...slotProps(slot)}
      className={entryClass(
        slot,
        'flex items-center gap-3 py-2 focus-visible:outline focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-accent',
      )}
    >
      <span aria-hidden="true" className="min-w-0 flex-1 truncate text-small text-muted">
        {text}
      </span>
    </li>
  )
}, (before, after) => sameSlot(before.slot, after.slot))

/// One of the card's long lists: the window of its entries that the card holds, in a list as
/// long as the whole list, which asks for the window it needs. Nothing when the whole list is
/// empty.
function AccountLongList<T>({
  card,
  list,
  items,
  entryKey,
  render,
}: {
  card: Card
  list: AccountListName
  /// The card's array of that list.
  items: readonly T[]
  entryKey: (item: T) => string
  render: (item: T, slot?: Slot) => ReactNode
}) {
  const { commands } = useShell()
  if (accountWindow(card, list).total === 0) return null
  const listWindow: SectionWindow = {
    held: card.windows?.[list],
    placeholder: (slot) => <LoadingEntry slot={slot} />,
    ask: (from) => fire(commands.accountWindow(list, from)),
  }
  return (
    <LongList
      className="flex flex-col divide-y divide-line"
      estimate={ENTRY_HEIGHT}
      fixed
      sections={[section(items, entryKey, render, listWindow)]}
    />
  )
}

const MemberEntry = memo(function MemberEntry({ member, busy, canManage, slot }: EntryProps & { member: MemberRow }) {
  const { commands, t } = useShell()
  const email = useId()
  return (
    <li
      data-member="true"
      data-key={member.accountId}
      {...slotProps(slot)}
      className={entryClass(slot, 'flex items-center gap-3 py-2')}
    >
      <span className={cx('min-w-0 flex-1 text-small text-ink', entryText(slot))} title={slot ? member.email : undefined}>
        <bdi id={email}>{member.email}</bdi>
        {/* A space, not a margin: the name read aloud keeps the two words apart. */}
        {member.me && (
          <>
            {' '}
            <span className="ml-1 text-muted">{t('ui.account.you')}</span>
          </>
        )}
      </span>
      {canManage ? (
        <>
          <select
            aria-label={t('ui.account.role_of', { email: member.email })}
            className={cx(selectClass, 'min-h-[30px] w-auto')}
            value={member.role}
            disabled={busy}
            onChange={(event) => fire(commands.changeRole(member.accountId, event.target.value))}
          >
            <option value="member">{t('role.member')}</option>
            <option value="admin">{t('role.admin')}</option>
          </select>
          {!member.me && (
            <TextLink
              aria-describedby={email}
              disabled={busy}
              onClick={() => fire(commands.removeMember(member.accountId))}
            >
              {t('ui.account.remove')}
            </TextLink>
          )}
        </>
      ) : (
        <span className="text-small text-muted">{member.roleLabel}</span>
      )}
    </li>
  )
}, (before, after) => sameEntryProps(before, after) && sameJson(before.member, after.member))

// Glued to what comes before it: a wrapped line ends with it, and none starts with it.
const SEPARATOR = '\u00a0· '

const SentInvitationEntry = memo(function SentInvitationEntry({
  invitation,
  busy,
  canManage,
  slot,
}: EntryProps & { invitation: InvitationRow }) {
  const { commands, t } = useShell()
  const email = useId()
  return (
    <li
      data-member-invitation="true"
      data-key={invitation.id}
      {...slotProps(slot)}
      className={entryClass(slot, 'flex items-center gap-3 py-2')}
    >
      <span className={cx('min-w-0 flex-1 text-small text-muted', entryText(slot))} title={slot ? invitation.email : undefined}>
        <span className="text-ink">
          <TextThenSeparator id={email} text={invitation.email} isolate />
        </span>{' '}
        <bdi>{invitation.roleLabel}</bdi>
        {SEPARATOR}
        {t('ui.account.invitation_sent')}
        {invitation.expires !== null && (
          <>
            {SEPARATOR}
            <bdi>{invitation.expires}</bdi>
          </>
        )}
      </span>
      {canManage && (
        <TextLink
          aria-describedby={email}
          disabled={busy}
          onClick={() => fire(commands.revokeInvitation(invitation.id))}
        >
          {t('ui.account.cancel')}
        </TextLink>
      )}
    </li>
  )
}, (before, after) => sameEntryProps(before, after) && sameJson(before.invitation, after.invitation))

function OrganizationPanel({ card, organization }: { card: Card; organization: AccountOrganization }) {
  const { commands, t } = useShell()
  const [inviteEmail, setInviteEmail] = useState('')
  const [inviteRole, setInviteRole] = useState('member')
  const [orgName, setOrgName] = useState(organization.name)
  const busy = card.busy

  const invite = (event: FormEvent) => {
    event.preventDefault()
    if (!inviteEmail.includes('@') || busy) return
    fire(commands.inviteMember(inviteEmail.trim(), inviteRole))
    setInviteEmail('')
  }
  const renameValid = orgName.trim() !== '' && orgName.trim() !== organization.name
  const rename = (event: FormEvent) => {
    event.preventDefault()
    if (!renameValid || busy) return
    fire(commands.renameOrganization(orgName.trim()))
  }

  return (
    <Panel>
      <PanelHeader
        title={<LabelAround textKey="ui.account.members_of" name="name" value={organization.name} />}
        tooltip={t('ui.account.members_of', { name: organization.name })}
      >
        {card.canLeave && (
          <TextLink disabled={busy} onClick={() => fire(commands.leaveOrganization())}>
            {t('ui.account.leave')}
          </TextLink>
        )}
      </PanelHeader>
      {/* The members, then the sent invitations: two lists, each held as a window of its own,
          drawn as one column with a rule between them. */}
      {(accountWindow(card, 'members').total > 0 || accountWindow(card, 'invitations').total > 0) && (
        <div className="flex flex-col divide-y divide-line">
          <AccountLongList<MemberRow>
            card={card}
            list="members"
            items={card.members}
            entryKey={(member) => member.accountId}
            render={(member, slot) => (
              <MemberEntry key={member.accountId} member={member} busy={busy} canManage={card.canManage} slot={slot} />
            )}
          />
          <AccountLongList<InvitationRow>
            card={card}
            list="invitations"
            items={card.invitations}
            entryKey={(invitation) => invitation.id}
            render={(invitation, slot) => (
              <SentInvitationEntry key={invitation.id} invitation={invitation} busy={busy} canManage={card.canManage} slot={slot} />
            )}
          />
        </div>
      )}
      {card.canManage ? (
        <>
          {/* The page's rule (an "@") decides, not the browser's check of an e-mail field, which
              would cancel the submit silently and speak in the system's language: the program
              answers an address it cannot use with its own notice. */}
          <form className="flex flex-wrap items-center gap-3" onSubmit={invite} noValidate>
            <input
              type="email"
              aria-label={t('ui.account.invite_email')}
              placeholder={t('ui.account.invite_email')}
              className={cx(fieldClass, 'min-w-[200px] flex-1 basis-0')}
              value={inviteEmail}
              disabled={busy}
              onChange={(event) => setInviteEmail(event.target.value)}
            />
            <select
              aria-label={t('ui.account.invite_role')}
              className={cx(selectClass, 'min-h-[58px] w-auto')}
              value={inviteRole}
              disabled={busy}
              onChange={(event) => setInviteRole(event.target.value)}
            >
              <option value="member">{t('role.member')}</option>
              <option value="admin">{t('role.admin')}</option>
            </select>
            <Button type="submit" disabled={!inviteEmail.includes('@') || busy}>
              {t('ui.account.invite')}
            </Button>
          </form>
          <form className="flex items-center gap-3" onSubmit={rename}>
            <input
              aria-label={t('ui.account.organization_name')}
              className={fieldClass}
              value={orgName}
              disabled={busy}
              onChange={(event) => setOrgName(event.target.value)}
            />
            <Button type="submit" variant="secondary" disabled={!renameValid || busy}>
              {t('ui.account.rename')}
            </Button>
          </form>
        </>
      ) : (
        <p className="text-[13px] text-muted">{t('ui.account.admins_only')}</p>
      )}
    </Panel>
  )
}

// Height of an entry of the card's long lists: a line with a compact selector, its padding and
// the rule above it (h-[47px] in entryClass).
const ENTRY_HEIGHT = 47

type Move = Commands['moveDelivery']

const MoveEntryRow = memo(
  function MoveEntryRow({
    entry,
    organizations,
    busy,
    move,
    slot,
  }: {
    entry: MoveEntry
    organizations: AccountOrganization[]
    busy: boolean
    move: Move
    slot?: Slot
  }) {
    const { t } = useShell()
    const title = useId()
    return (
      <li
        data-movable="true"
        data-key={entry.id}
        {...slotProps(slot)}
        className={entryClass(slot, 'flex items-center gap-3 py-2')}
      >
        <span id={title} className={cx('min-w-0 flex-1 text-small text-ink', entryText(slot))} title={slot ? entry.title : undefined}>
          {entry.title}
        </span>
        {entry.suggestion !== null && (
          <Button
            variant="compact"
            className="max-w-full"
            title={t('ui.account.attach_to', { name: entry.suggestion.name })}
            aria-describedby={title}
            disabled={busy}
            onClick={() => fire(move(entry.id, entry.suggestion!.id))}
          >
            <span className="truncate">
              <LabelAround textKey="ui.account.attach_to" name="name" value={entry.suggestion.name} />
            </span>
          </Button>
        )}
        <select
          aria-label={t('ui.account.organization_of', { title: entry.title })}
          className={cx(selectClass, 'min-h-[30px] w-auto max-w-[220px]')}
          value={entry.organizationId}
          disabled={busy}
          onChange={(event) => fire(move(entry.id, event.target.value))}
        >
          {!organizations.some((org) => org.id === entry.organizationId) && (
            <option value={entry.organizationId}>{entry.organization}</option>
          )}
          {organizations.map((org) => (
            <option key={org.id} value={org.id}>
              {org.name}
            </option>
          ))}
        </select>
      </li>
    )
  },
  (before, after) =>
    before.busy === after.busy &&
    before.move === after.move &&
    sameSlot(before.slot, after.slot) &&
    sameJson(before.entry, after.entry) &&
    sameJson(before.organizations, after.organizations),
)

function MovePanel({
  title,
  list,
  card,
  move,
}: {
  title: string
  list: 'deliveries' | 'authorizations'
  card: Card
  move: Move
}) {
  return (
    <Panel title={title}>
      <AccountLongList<MoveEntry>
        card={card}
        list={list}
        items={card[list]}
        entryKey={(entry) => entry.id}
        render={(entry, slot) => (
          <MoveEntryRow key={entry.id} entry={entry} organizations={card.organizations} busy={card.busy} move={move} slot={slot} />
        )}
      />
    </Panel>
  )
}

function PendingInvitationEntry({ card, invitation }: { card: Card; invitation: PendingInvitationRow }) {
  const { commands, t } = useShell()
  const organization = useId()
  return (
    <li
      data-pending-invitation="true"
      data-key={invitation.id}
      className="flex flex-wrap items-center gap-3 py-2"
    >
      <span className="flex min-w-0 flex-1 flex-col">
        <span id={organization} className="text-small font-medium text-ink break-anywhere">
          {invitation.organization}
        </span>
        {invitation.invitedBy !== null && (
          <span className="text-small text-muted break-anywhere">
            <LabelAround textKey="ui.account.invited_by" name="name" value={invitation.invitedBy} />
          </span>
        )}
      </span>
      <Button
        variant="compact"
        aria-describedby={organization}
        disabled={card.busy}
        onClick={() => fire(commands.acceptInvitation(invitation.id))}
      >
        {t('ui.account.join')}
      </Button>
    </li>
  )
}

/// Whether two texts read as the same words (case and surrounding spaces aside).
function sameWords(a: string, b: string): boolean {
  return a.trim().toLocaleLowerCase() === b.trim().toLocaleLowerCase()
}

export function AccountCardView({ card }: { card: Card }) {
  const { commands, t } = useShell()
  const selected = card.organizations.find((org) => org.id === card.selected) ?? null
  return (
    <div className="flex flex-col gap-[22px]">
      <Heading>{t('account.title')}</Heading>
      {card.notice && <NoticeBox notice={card.notice} />}
      <Panel>
        <PanelHeader title={card.email}>
          <Button variant="secondary" disabled={card.busy} onClick={() => fire(commands.signOut())}>
            {t('ui.account.sign_out')}
          </Button>
        </PanelHeader>
        <p className="text-[13px] text-muted break-anywhere">
          <LabelAround textKey="ui.account.device" name="device" value={card.device} />
        </p>
        <NameForm key={card.name ?? ''} card={card} />
        <LanguageSelector card={card} />
      </Panel>
      {card.pendingMemberInvitations.length > 0 && (
        <Panel title={t('ui.account.pending_invitations')}>
          <ul role="list" className="flex flex-col divide-y divide-line">
            {card.pendingMemberInvitations.map((invitation) => (
              <PendingInvitationEntry key={invitation.id} card={card} invitation={invitation} />
            ))}
          </ul>
        </Panel>
      )}
      <Panel title={t('ui.account.organizations')}>
        {card.organizations.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {card.organizations.map((org) => (
              <button
                key={org.id}
                type="button"
                data-organization={org.id}
                aria-pressed={org.id === card.selected}
                onClick={() => fire(commands.selectOrganization(org.id))}
                className={cx(
                  'flex max-w-full flex-col items-start justify-center rounded-control border px-3 py-2 text-left focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent',
                  org.id === card.selected ? 'border-accent bg-path' : 'border-line bg-surface hover:bg-cream',
                )}
              >
                <span className="max-w-full text-small font-medium text-ink break-anywhere">{org.name}</span>
                {/* The personal organisation is often named as its role ("Personal"): its name is
                    then shown and said once, not twice one under the other, centred in a toggle
                    as high as its neighbours. */}
                {!sameWords(org.roleLabel, org.name) && <span className="text-[11px] text-muted">{org.roleLabel}</span>}
              </button>
            ))}
          </div>
        )}
        <CreateOrganizationForm card={card} />
      </Panel>
      {selected && !selected.personal && (
        <OrganizationPanel key={selected.id} card={card} organization={selected} />
      )}
      {accountWindow(card, 'deliveries').total > 0 && (
        <MovePanel title={t('ui.account.deliveries')} list="deliveries" card={card} move={commands.moveDelivery} />
      )}
      {accountWindow(card, 'authorizations').total > 0 && (
        <MovePanel
          title={t('ui.account.authorizations')}
          list="authorizations"
          card={card}
          move={commands.moveAuthorization}
        />
      )}
    </div>
  )
}
