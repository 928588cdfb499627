// The records the program pushes to the page, as their JSON arrives: every key is always
// present (absent values are null, lists are arrays) and the order of keys is fixed. The
// page keeps no model of its own; it renders the last View and Artwork it was given.

export type Locale = 'fr' | 'en' | 'es' | 'de'
export type ViewScreen = 'signIn' | 'list' | 'account' | 'authorization' | 'delivery'
export type StepStatus = 'done' | 'current' | 'upcoming' | 'skippedWarning' | 'skipped' | 'failed'
export type RowTone = 'active' | 'neutral' | 'warning' | 'success' | 'error'
export type NoticeTone = 'info' | 'warning' | 'error'
export type TagTone = 'kind' | 'detail'
export type FileState = 'waiting' | 'sending' | 'paused' | 'sent'
export type SignInFormStep = 'email' | 'code'

export interface Thumbnail {
  key: string
  image: string
}

export interface Artwork {
  generation: number
  logo: string | null
  poster: string | null
  distributorLogo: string | null
  thumbnails: Thumbnail[]
}

export interface Identity {
  name: string
  environment: string | null
}

export interface Step {
  number: number
  label: string
  status: StepStatus
}

export interface Tag {
  text: string
  tone: TagTone
}

export interface FilmView {
  title: string | null
  distributorName: string | null
  instructions: string | null
  tags: Tag[]
  note: string | null
}

export interface Notice {
  tone: NoticeTone
  text: string
}

export interface Footer {
  version: string
  build: string | null
  updateStatus: string
  canCheckUpdates: boolean
  offer: string | null
}

export interface ListTexts {
  title: string
  account: string
  allOrganizations: string
  back: string
  empty: string
  remove: string
  confirmTitle: string
  confirmMessage: string
  cancel: string
  newUpload: string
  confirmAbandonTitle: string
  confirmAbandonMessage: string
  confirmAbandon: string
}

export interface OrganizationItem {
  id: string
  name: string
}

export interface TransferRow {
  id: string
  title: string
  recipient: string
  organization: string | null
  posterKey: string | null
  tags: Tag[]
  statusLabel: string
  tone: RowTone
  percent: number | null
  fraction: number | null
  moving: boolean
  canRemove: boolean
  removeNeedsConfirm: boolean
  abandon: string | null
}

export interface AuthorizationView {
  id: string
  title: string
  partner: string
  quota: string
  expires: string | null
  instructions: string | null
  organization: string | null
  stateLabel: string | null
  dcpKind: string | null
  canNewUpload: boolean
  unavailableReason: string | null
  uploads: TransferRow[]
}

export interface SignInCard {
  kind: 'signIn'
  email: string
  step: SignInFormStep
  error: string | null
  attemptsLeft: number | null
  busy: boolean
}

export interface EmptyCard {
  kind: 'empty'
}

export interface NoteField {
  label: string
  placeholder: string
  value: string
  max: number
  editable: boolean
}

export interface FolderCard {
  kind: 'folder'
  folder: string | null
  sourceCheck: boolean
  canChoose: boolean
  canToggle: boolean
  startLabel: string
  canStart: boolean
  warning: string | null
  status: Notice | null
  cloud: Notice | null
  note: NoteField | null
}

export interface FileRow {
  name: string
  sizeLabel: string
  fraction: number | null
  moving: boolean
  state: FileState
}

export interface TransferCard {
  kind: 'transfer'
  title: string
  folder: string
  percent: number | null
  fraction: number | null
  sizeLabel: string
  rate: string | null
  detailLabel: string | null
  remaining: string | null
  status: string | null
  notice: Notice | null
  files: FileRow[]
  filesFolded: boolean
  canPause: boolean
  canResume: boolean
  pausing: boolean
  moving: boolean
  ignored: Notice | null
  cloud: Notice | null
}

export interface AccountOrganization {
  id: string
  name: string
  personal: boolean
  admin: boolean
  roleLabel: string
}

export interface MemberRow {
  accountId: string
  email: string
  role: string
  roleLabel: string
  me: boolean
}

export interface InvitationRow {
  id: string
  email: string
  roleLabel: string
  expires: string | null
}

export interface PendingInvitationRow {
  id: string
  organization: string
  invitedBy: string | null
}

export interface MoveEntry {
  id: string
  title: string
  organizationId: string
  organization: string
  suggestion: OrganizationItem | null
}

export interface LanguageOption {
  locale: Locale
  name: string
}

/// Where the entries a long list of the account card holds sit in the whole list: its
/// array holds the entries `from` to `from + length - 1` of `total`.
export interface ListWindow {
  from: number
  total: number
}

/// The account card's four long lists, each held as a window of the whole list.
export type AccountListName = 'members' | 'invitations' | 'deliveries' | 'authorizations'

export type AccountWindows = Record<AccountListName, ListWindow>

export interface AccountCard {
  kind: 'account'
  email: string
  device: string
  organizations: AccountOrganization[]
  selected: string | null
  members: MemberRow[]
  invitations: InvitationRow[]
  pendingMemberInvitations: PendingInvitationRow[]
  deliveries: MoveEntry[]
  authorizations: MoveEntry[]
  /// Absent from an older program, whose lists are whole.
  windows?: AccountWindows
  canManage: boolean
  canLeave: boolean
  busy: boolean
  notice: Notice | null
  name: string | null
  focusCreate: number
  locale: Locale
  languages: LanguageOption[]
}

export interface AuthorizationCard {
  kind: 'authorization'
  authorization: AuthorizationView
  newUploadLabel: string
  busy: boolean
  notice: Notice | null
}

export interface ArrivalCard {
  kind: 'arrival'
  folder: string
  message: string
}

export interface RefusedCard {
  kind: 'refused'
  title: string
  message: string
  folder: string | null
  canRetry: boolean
  canChoose: boolean
}

export type Card =
  | SignInCard
  | EmptyCard
  | FolderCard
  | TransferCard
  | AccountCard
  | AuthorizationCard
  | ArrivalCard
  | RefusedCard

export interface AccountHeader {
  name: string | null
  email: string
  initials: string
  organization: string | null
  moreOrganizations: string | null
  organizationsTitle: string | null
  createOrganization: string | null
  title: string
}

export interface View {
  locale: Locale
  screen: ViewScreen
  windowTitle: string
  identity: Identity
  steps: Step[]
  film: FilmView | null
  card: Card
  footer: Footer
  artworkGeneration: number
  transfers: TransferRow[]
  authorizations: AuthorizationView[]
  summary: string[]
  canGoBack: boolean
  confirmRemove: string | null
  confirmAbandon: string | null
  listNotice: Notice | null
  /// Why the account's list is not shown: it came over the program's limits, or it could not
  /// be loaded before any list of its kind had loaded.
  listRefusal: string | null
  /// That the list is being loaded, while a first list is on its way.
  listLoading: string | null
  texts: ListTexts
  organizations: OrganizationItem[]
  filter: string | null
  signedIn: boolean
  account: AccountHeader | null
}

/// The images in use: an Artwork's images after matching them to the shown view.
export interface Images {
  logo: string | null
  poster: string | null
  distributorLogo: string | null
  thumbnails: Thumbnail[]
}

export const NO_IMAGES: Images = { logo: null, poster: null, distributorLogo: null, thumbnails: [] }
