// The keys of every record the page reads, written against the TypeScript types so that
// the compiler rejects a key the types lack and a key of the types left out here; the
// golden-view test then compares these with what the program writes.
import type * as V from '../src/view'

export type Spec =
  | 'text'
  | 'number'
  | 'boolean'
  | { nullable: Spec }
  | { list: Spec }
  | { record: Fields }
  | { card: Record<string, Fields> }
  | { oneOf: readonly string[] }

export type Fields = Record<string, Spec>

type Exact<T> = { [K in keyof T]-?: Spec }

const text: Spec = 'text'
const number: Spec = 'number'
const boolean: Spec = 'boolean'
const nullable = (spec: Spec): Spec => ({ nullable: spec })
const list = (spec: Spec): Spec => ({ list: spec })
const record = <T,>(fields: Exact<T>): Spec => ({ record: fields })
const oneOf = (values: readonly string[]): Spec => ({ oneOf: values })

const locale = oneOf(['fr', 'en', 'es', 'de'])
const notice = record<V.Notice>({ tone: oneOf(['info', 'warning', 'error']), text })
const tag = record<V.Tag>({ text, tone: oneOf(['kind', 'detail']) })
const organizationItem = record<V.OrganizationItem>({ id: text, name: text })
const fraction = nullable(number)
const moveEntry = record<V.MoveEntry>({
  id: text,
  title: text,
  organizationId: text,
  organization: text,
  suggestion: nullable(organizationItem),
})

const listWindow = record<V.ListWindow>({ from: number, total: number })

export const transferRow = record<V.TransferRow>({
  id: text,
  title: text,
  recipient: text,
  organization: nullable(text),
  posterKey: nullable(text),
  tags: list(tag),
  statusLabel: text,
  tone: oneOf(['active', 'neutral', 'warning', 'success', 'error']),
  percent: nullable(number),
  fraction,
  moving: boolean,
  canRemove: boolean,
  removeNeedsConfirm: boolean,
  abandon: nullable(text),
})

const authorizationView = record<V.AuthorizationView>({
  id: text,
  title: text,
  partner: text,
  quota: text,
  expires: nullable(text),
  instructions: nullable(text),
  organization: nullable(text),
  stateLabel: nullable(text),
  dcpKind: nullable(text),
  canNewUpload: boolean,
  unavailableReason: nullable(text),
  uploads: list(transferRow),
})

const cardFields = <T extends V.Card>(fields: Exact<T>): Fields => fields as Fields

const cards: Record<V.Card['kind'], Fields> = {
  signIn: cardFields<V.SignInCard>({
    kind: text,
    email: text,
    step: oneOf(['email', 'code']),
    error: nullable(text),
    attemptsLeft: nullable(number),
    busy: boolean,
  }),
  empty: cardFields<V.EmptyCard>({ kind: text }),
  folder: cardFields<V.FolderCard>({
    kind: text,
    folder: nullable(text),
    sourceCheck: boolean,
    canChoose: boolean,
    canToggle: boolean,
    startLabel: text,
    canStart: boolean,
    warning: nullable(text),
    status: nullable(notice),
    cloud: nullable(notice),
    note: nullable(
      record<V.NoteField>({ label: text, placeholder: text, value: text, max: number, editable: boolean }),
    ),
  }),
  transfer: cardFields<V.TransferCard>({
    kind: text,
    title: text,
    folder: text,
    percent: nullable(number),
    fraction,
    sizeLabel: text,
    rate: nullable(text),
    detailLabel: nullable(text),
    remaining: nullable(text),
    status: nullable(text),
    notice: nullable(notice),
    files: list(
      record<V.FileRow>({
        name: text,
        sizeLabel: text,
        fraction,
        moving: boolean,
        state: oneOf(['waiting', 'sending', 'paused', 'sent']),
      }),
    ),
    filesFolded: boolean,
    canPause: boolean,
    canResume: boolean,
    pausing: boolean,
    moving: boolean,
    ignored: nullable(notice),
    cloud: nullable(notice),
  }),
  account: cardFields<V.AccountCard>({
    kind: text,
    email: text,
    device: text,
    organizations: list(
      record<V.AccountOrganization>({ id: text, name: text, personal: boolean, admin: boolean, roleLabel: text }),
    ),
    selected: nullable(text),
    members: list(record<V.MemberRow>({ accountId: text, email: text, role: text, roleLabel: text, me: boolean })),
    invitations: list(record<V.InvitationRow>({ id: text, email: text, roleLabel: text, expires: nullable(text) })),
    pendingMemberInvitations: list(
      record<V.PendingInvitationRow>({ id: text, organization: text, invitedBy: nullable(text) }),
    ),
    deliveries: list(moveEntry),
    authorizations: list(moveEntry),
    windows: record<V.AccountWindows>({
      members: listWindow,
      invitations: listWindow,
      deliveries: listWindow,
      authorizations: listWindow,
    }),
    canManage: boolean,
    canLeave: boolean,
    busy: boolean,
    notice: nullable(notice),
    name: nullable(text),
    focusCreate: number,
    locale,
    languages: list(record<V.LanguageOption>({ locale, name: text })),
  }),
  authorization: cardFields<V.AuthorizationCard>({
    kind: text,
    authorization: authorizationView,
    newUploadLabel: text,
    busy: boolean,
    notice: nullable(notice),
  }),
  arrival: cardFields<V.ArrivalCard>({ kind: text, folder: text, message: text }),
  refused: cardFields<V.RefusedCard>({
    kind: text,
    title: text,
    message: text,
    folder: nullable(text),
    canRetry: boolean,
    canChoose: boolean,
  }),
}

export const viewSpec = record<V.View>({
  locale,
  screen: oneOf(['signIn', 'list', 'account', 'authorization', 'delivery']),
  windowTitle: text,
  identity: record<V.Identity>({ name: text, environment: nullable(text) }),
  steps: list(
    record<V.Step>({
      number: number,
      label: text,
      status: oneOf(['done', 'current', 'upcoming', 'skippedWarning', 'skipped', 'failed']),
    }),
  ),
  film: nullable(
    record<V.FilmView>({
      title: nullable(text),
      distributorName: nullable(text),
      instructions: nullable(text),
      tags: list(tag),
      note: nullable(text),
    }),
  ),
  card: { card: cards },
  footer: record<V.Footer>({
    version: text,
    build: nullable(text),
    updateStatus: text,
    canCheckUpdates: boolean,
    offer: nullable(text),
  }),
  artworkGeneration: number,
  transfers: list(transferRow),
  authorizations: list(authorizationView),
  summary: list(text),
  canGoBack: boolean,
  confirmRemove: nullable(text),
  confirmAbandon: nullable(text),
  listNotice: nullable(notice),
  listRefusal: nullable(text),
  listLoading: nullable(text),
  texts: record<V.ListTexts>({
    title: text,
    account: text,
    allOrganizations: text,
    back: text,
    empty: text,
    remove: text,
    confirmTitle: text,
    confirmMessage: text,
    cancel: text,
    newUpload: text,
    confirmAbandonTitle: text,
    confirmAbandonMessage: text,
    confirmAbandon: text,
  }),
  organizations: list(organizationItem),
  filter: nullable(text),
  signedIn: boolean,
  account: nullable(
    record<V.AccountHeader>({
      name: nullable(text),
      email: text,
      initials: text,
      organization: nullable(text),
      moreOrganizations: nullable(text),
      organizationsTitle: nullable(text),
      createOrganization: nullable(text),
      title: text,
    }),
  ),
})

export const artworkSpec = record<V.Artwork>({
  generation: number,
  logo: nullable(text),
  poster: nullable(text),
  distributorLogo: nullable(text),
  thumbnails: list(record<V.Thumbnail>({ key: text, image: text })),
})

/// Every difference between a JSON value and the expected shape, as "path: problem" lines.
export function check(value: unknown, spec: Spec, path = '$'): string[] {
  if (spec === 'text') return typeof value === 'string' ? [] : [`${path}: expected text`]
  if (spec === 'number')
    return typeof value === 'number' && Number.isFinite(value) ? [] : [`${path}: expected a number`]
  if (spec === 'boolean') return typeof value === 'boolean' ? [] : [`${path}: expected a boolean`]
  if ('nullable' in spec) return value === null ? [] : check(value, spec.nullable, path)
  if ('oneOf' in spec)
    return spec.oneOf.includes(value as string) ? [] : [`${path}: ${JSON.stringify(value)} is not one of ${spec.oneOf.join(', ')}`]
  if ('list' in spec) {
    if (!Array.isArray(value)) return [`${path}: expected a list`]
    return value.flatMap((item, i) => check(item, spec.list, `${path}[${i}]`))
  }
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return [`${path}: expected an object`]
  let fields: Fields
  if ('card' in spec) {
    const kind = (value as { kind?: unknown }).kind
    if (typeof kind !== 'string' || !(kind in spec.card)) return [`${path}: unknown card kind ${JSON.stringify(kind)}`]
    fields = spec.card[kind]
  } else {
    fields = spec.record
  }
  const problems: string[] = []
  const keys = Object.keys(value)
  for (const key of keys) if (!(key in fields)) problems.push(`${path}.${key}: not read by the page`)
  for (const key of Object.keys(fields)) {
    if (!keys.includes(key)) problems.push(`${path}.${key}: expected by the page but absent`)
    else problems.push(...check((value as Record<string, unknown>)[key], fields[key], `${path}.${key}`))
  }
  // The program writes keys in a fixed order; the page's types follow it.
  if (problems.length === 0 && keys.join() !== Object.keys(fields).join())
    problems.push(`${path}: keys in another order: ${keys.join(', ')}`)
  return problems
}
