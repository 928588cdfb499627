// Sample states shown outside the shell (development only), chosen by the query parameter
// "fixture". Each is a complete View with invented French texts and generated pictures.
import type {
  AccountCard,
  AccountHeader,
  AccountWindows,
  AuthorizationView,
  Card,
  FileRow,
  FilmView,
  Images,
  Step,
  StepStatus,
  Tag,
  TransferCard,
  TransferRow,
  View,
} from '../view'
import { POSTERS, RECIPIENT_LOGO } from './posters'

export interface Sample {
  view: View
  images: Images
}

const texts: View['texts'] = {
  title: 'Envois',
  account: 'Compte',
  allOrganizations: 'Toutes les organisations',
  back: 'Retour à la liste',
  empty:
    'Aucun envoi pour l’instant. Ouvrez un lien de livraison reçu d’un destinataire pour commencer.',
  remove: 'Retirer',
  confirmTitle: 'Retirer cet envoi ?',
  confirmMessage:
    'L’envoi sera retiré de cet ordinateur. Les fichiers de votre dossier DCP ne seront pas modifiés.',
  cancel: 'Annuler',
  newUpload: 'Nouvel envoi',
  confirmAbandonTitle: 'Abandonner cet envoi ?',
  confirmAbandonMessage:
    'Le destinataire sera informé que ce DCP ne sera pas envoyé, et la place sera rendue à l’autorisation.',
  confirmAbandon: 'Abandonner',
}

const footer: View['footer'] = {
  version: 'Version 1.0.5',
  build: null,
  updateStatus: 'Les mises à jour automatiques ne sont pas disponibles dans cette version.',
  canCheckUpdates: false,
  offer: null,
}

const account: AccountHeader = {
  name: 'Claire Moreau',
  email: 'claire.moreau@filmsduquai.fr',
  initials: 'CM',
  organization: 'Les Films du Quai',
  moreOrganizations: '+1',
  organizationsTitle: 'Les Films du Quai, Quai Distribution',
  createOrganization: null,
  title: 'Compte',
}

const kind = (text: string): Tag => ({ text, tone: 'kind' })
const detail = (text: string): Tag => ({ text, tone: 'detail' })

const FEATURE_TAGS = [kind('Long métrage'), detail('VF'), detail('5.1'), detail('Sous-titres EN')]

function base(overrides: Partial<View>): View {
  return {
    locale: 'fr',
    screen: 'list',
    windowTitle: 'Reelhaul',
    identity: { name: 'Reelhaul', environment: null },
    steps: [],
    film: null,
    card: { kind: 'empty' },
    footer,
    artworkGeneration: 1,
    transfers: [],
    authorizations: [],
    summary: [],
    canGoBack: false,
    confirmRemove: null,
    confirmAbandon: null,
    listNotice: null,
    listRefusal: null,
    listLoading: null,
    texts,
    organizations: [],
    filter: null,
    signedIn: true,
    account,
    ...overrides,
  }
}

function row(id: number, overrides: Partial<TransferRow> = {}): TransferRow {
  const uuid = `0b6a${String(id).padStart(4, '0')}-5f1e-4c2d-9a8b-7c6d5e4f3a2b`
  return {
    id: uuid,
    title: 'Les Heures Claires',
    recipient: 'Cinéma Le Méliès',
    organization: null,
    posterKey: `poster-${id}`,
    tags: [kind('Long métrage'), detail('VF')],
    statusLabel: 'Envoi · 42 %',
    tone: 'active',
    percent: 42,
    fraction: 0.42,
    moving: true,
    canRemove: false,
    removeNeedsConfirm: true,
    abandon: null,
    ...overrides,
  }
}

const LIST_ROWS: TransferRow[] = [
  row(1),
  row(2, {
    title: 'Marée Basse',
    recipient: 'Le Grand Action',
    tags: [kind('Court métrage'), detail('VOST')],
    statusLabel: 'En pause',
    tone: 'neutral',
    percent: 63,
    fraction: 0.63,
    moving: false,
    canRemove: true,
  }),
  row(3, {
    title: 'Le Jardin des Cendres',
    recipient: 'Festival de Lussas',
    tags: [kind('Bande-annonce')],
    statusLabel: 'Reçu',
    tone: 'success',
    percent: null,
    fraction: 1,
    moving: false,
    canRemove: true,
    removeNeedsConfirm: false,
  }),
  row(4, {
    title: 'Nuit Blanche à Sète',
    recipient: 'Cinéma Utopia',
    posterKey: null,
    statusLabel: 'Refusé',
    tone: 'error',
    percent: null,
    fraction: 0,
    moving: false,
    canRemove: true,
  }),
  row(5, {
    title: 'Les Saisons d’Élise',
    recipient: 'Ciné 104',
    statusLabel: 'Interrompu',
    tone: 'warning',
    percent: 18,
    fraction: 0.18,
    moving: false,
    canRemove: true,
  }),
]

function authorization(overrides: Partial<AuthorizationView> = {}): AuthorizationView {
  return {
    id: '7d2c1b0a-3e4f-4a5b-8c9d-0e1f2a3b4c5d',
    title: 'Sorties nationales — printemps',
    partner: 'Réseau Cinéphile',
    quota: '3 DCP restants sur 5',
    expires: 'Valable jusqu’au 30 juin 2027',
    instructions: 'Merci d’envoyer la VF et la VOST séparément.\nContact projection : 04 78 00 00 00.',
    organization: null,
    stateLabel: null,
    dcpKind: 'Longs métrages : 500 Go max',
    canNewUpload: true,
    unavailableReason: null,
    uploads: [],
    ...overrides,
  }
}

const AUTH_UPLOADS: TransferRow[] = [
  row(11, {
    title: 'L’Été de Jeanne',
    recipient: 'Réseau Cinéphile',
    statusLabel: 'Envoi · 71 %',
    percent: 71,
    fraction: 0.71,
    abandon: 'Abandonner',
  }),
  row(12, {
    title: 'Le Dernier Phare',
    recipient: 'Réseau Cinéphile',
    statusLabel: 'Pas commencé',
    tone: 'neutral',
    percent: null,
    fraction: 0,
    moving: false,
    canRemove: true,
    abandon: 'Abandonner',
  }),
]

function stepsFor(statuses: StepStatus[]): Step[] {
  const labels = ['Invitation', 'DCP', 'Vérification de la source', 'Envoi', 'Vérification à l’arrivée']
  return labels.map((label, i) => ({ number: i + 1, label, status: statuses[i] }))
}

const film = (overrides: Partial<FilmView> = {}): FilmView => ({
  title: 'Les Heures Claires',
  distributorName: 'Les Films du Quai',
  instructions: 'DCP attendu avant le 12 mars.\nMerci de joindre les sous-titres anglais.',
  tags: FEATURE_TAGS,
  note: null,
  ...overrides,
})

const FOLDER = '/home/claire/DCP/LesHeuresClaires_FTR-1_F_FR-XX_51_2K_QUAI_20270214_SMPTE_OV'

function delivery(card: Card, statuses: StepStatus[], overrides: Partial<View> = {}): View {
  return base({
    screen: 'delivery',
    windowTitle: 'Cinéma Le Méliès · avec Reelhaul',
    identity: { name: 'Cinéma Le Méliès', environment: null },
    steps: stepsFor(statuses),
    film: film(),
    card,
    canGoBack: true,
    ...overrides,
  })
}

function files(states: FileRow['state'][]): FileRow[] {
  const names = [
    'ASSETMAP.xml',
    'VOLINDEX.xml',
    'PKL_3f1e9a2b.xml',
    'CPL_LesHeuresClaires_FTR.xml',
    'LesHeuresClaires_FTR_j2c_r01.mxf',
    'LesHeuresClaires_FTR_pcm_51_r01.mxf',
    'LesHeuresClaires_FTR_sub_EN_r01.mxf',
  ]
  const sizes = ['2 Ko', '1 Ko', '4 Ko', '12 Ko', '148,2 Go', '6,9 Go', '31 Mo']
  return names.map((name, i) => {
    const state = states[i] ?? 'waiting'
    return {
      name,
      sizeLabel: sizes[i],
      fraction: state === 'sent' ? 1 : state === 'waiting' ? 0 : 0.37,
      moving: state === 'sending',
      state,
    }
  })
}

function transferCard(overrides: Partial<TransferCard> = {}): TransferCard {
  return {
    kind: 'transfer',
    title: 'Envoi en cours',
    folder: FOLDER,
    percent: 42,
    fraction: 0.42,
    sizeLabel: '65,3 Go / 155,1 Go',
    rate: '38,4 Mo/s',
    detailLabel: '4 sur 7 fichiers · 65,3 Go sur 155,1 Go',
    remaining: 'Temps restant : 40 min',
    status: 'Laissez le dossier du DCP en place jusqu’à la fin de l’envoi.',
    notice: null,
    files: files(['sent', 'sent', 'sent', 'sent', 'sending']),
    filesFolded: true,
    canPause: true,
    canResume: false,
    pausing: false,
    moving: true,
    ignored: null,
    cloud: null,
    ...overrides,
  }
}

/// Windows that hold the whole of each of the card's long lists.
function wholeWindows(card: AccountCard): AccountWindows {
  const whole = (items: readonly unknown[]) => ({ from: 0, total: items.length })
  return {
    members: whole(card.members),
    invitations: whole(card.invitations),
    deliveries: whole(card.deliveries),
    authorizations: whole(card.authorizations),
  }
}

function accountCard(overrides: Partial<AccountCard> = {}): AccountCard {
  const card: AccountCard = {
    kind: 'account',
    email: 'claire.moreau@filmsduquai.fr',
    device: 'poste-montage (Linux)',
    organizations: [
      { id: 'org-personal', name: 'Claire Moreau', personal: true, admin: true, roleLabel: 'Personnel' },
      { id: 'org-quai', name: 'Les Films du Quai', personal: false, admin: true, roleLabel: 'Administrateur' },
      { id: 'org-distrib', name: 'Quai Distribution', personal: false, admin: false, roleLabel: 'Membre' },
    ],
    selected: 'org-quai',
    members: [
      { accountId: 'acc-1', email: 'claire.moreau@filmsduquai.fr', role: 'admin', roleLabel: 'Administrateur', me: true },
      { accountId: 'acc-2', email: 'hugo.lambert@filmsduquai.fr', role: 'member', roleLabel: 'Membre', me: false },
      { accountId: 'acc-3', email: 'ines.benali@filmsduquai.fr', role: 'member', roleLabel: 'Membre', me: false },
    ],
    invitations: [
      { id: 'inv-1', email: 'projection@filmsduquai.fr', roleLabel: 'Membre', expires: 'Expire le 2 avril 2027' },
    ],
    pendingMemberInvitations: [
      { id: 'pend-1', organization: 'Atelier Lumière', invitedBy: 'Paul Girard' },
    ],
    deliveries: [
      {
        id: row(1).id,
        title: 'Les Heures Claires',
        organizationId: 'org-personal',
        organization: 'Claire Moreau',
        suggestion: { id: 'org-quai', name: 'Les Films du Quai' },
      },
    ],
    authorizations: [
      {
        id: authorization().id,
        title: 'Sorties nationales — printemps',
        organizationId: 'org-quai',
        organization: 'Les Films du Quai',
        suggestion: null,
      },
    ],
    // Set below, from the lists (the key keeps its place in the record).
    windows: undefined,
    canManage: true,
    canLeave: true,
    busy: false,
    notice: null,
    name: 'Claire Moreau',
    focusCreate: 0,
    locale: 'fr',
    languages: [
      { locale: 'fr', name: 'Français' },
      { locale: 'en', name: 'English' },
      { locale: 'es', name: 'Español' },
      { locale: 'de', name: 'Deutsch' },
    ],
    ...overrides,
  }
  card.windows = overrides.windows ?? wholeWindows(card)
  return card
}

const SIGN_IN = { kind: 'signIn', email: '', step: 'email', error: null, attemptsLeft: null, busy: false } as const

function signIn(overrides: Partial<typeof SIGN_IN> | Record<string, unknown> = {}): View {
  return base({
    screen: 'signIn',
    card: { ...SIGN_IN, ...overrides } as Card,
    signedIn: false,
    account: null,
  })
}

const authorizationCard = (entry: AuthorizationView, overrides: Record<string, unknown> = {}): Card =>
  ({ kind: 'authorization', authorization: entry, newUploadLabel: 'Nouvel envoi', busy: false, notice: null, ...overrides }) as Card

const authorizationScreen = (card: Card, overrides: Partial<View> = {}): View =>
  base({ screen: 'authorization', card, canGoBack: true, ...overrides })

const folderCard = (overrides: Record<string, unknown> = {}): Card =>
  ({
    kind: 'folder',
    folder: FOLDER,
    sourceCheck: true,
    canChoose: true,
    canToggle: true,
    startLabel: 'Vérifier et envoyer',
    canStart: true,
    warning: null,
    status: null,
    cloud: null,
    note: null,
    ...overrides,
  }) as Card

const NOTE = {
  label: 'Note pour Réseau Cinéphile',
  placeholder: 'Facultatif : version, date de livraison, contact…',
  value: '',
  max: 1000,
  editable: true,
}

const LONG_TITLE =
  'Le Très Long Voyage Immobile de Monsieur Hippolyte Fontaine-Desrosiers à Travers les Saisons du Canal du Midi'
const LONG_FOLDER =
  '/home/claire/Projets/Distribution/2027/Printemps/LeTresLongVoyageImmobileDeMonsieurHippolyteFontaineDesrosiers_FTR-2_F_FR-XX_51_4K_QUAI_20270301_SMPTE_OV/version_definitive'

const samples: Record<string, View> = {
  listEmpty: base({ account: { ...account, organization: null, moreOrganizations: null, organizationsTitle: null, createOrganization: 'Créez une organisation pour partager vos livraisons avec votre équipe.' } }),
  listAuthorizations: base({
    authorizations: [
      authorization({ uploads: AUTH_UPLOADS }),
      authorization({
        id: '8e3d2c1b-4f5a-4b6c-9d0e-1f2a3b4c5d6e',
        title: 'Festival du court — sélection',
        partner: 'Festival de Lussas',
        quota: '1 DCP restant sur 1',
        instructions: null,
        dcpKind: 'Courts métrages : 50 Go max',
      }),
    ],
    transfers: LIST_ROWS.slice(0, 2),
    summary: ['En cours : 2', 'En pause : 1', 'Pas commencés : 1'],
  }),
  listAuthorizationsOnly: base({
    authorizations: [
      authorization(),
      authorization({
        id: '9f4e3d2c-5a6b-4c7d-8e9f-0a1b2c3d4e5f',
        title: 'Reprises d’été',
        quota: '0 DCP restant sur 2',
        stateLabel: 'Quota épuisé',
        canNewUpload: false,
        unavailableReason:
          'Les envois en cours utilisent déjà tous les DCP que permet cette autorisation.',
        instructions: null,
      }),
    ],
  }),
  authorization: authorizationScreen(authorizationCard(authorization())),
  authorizationFull: authorizationScreen(
    authorizationCard(
      authorization({ organization: 'Les Films du Quai', uploads: AUTH_UPLOADS }),
      { notice: { tone: 'info', text: 'L’envoi a été abandonné.' } },
    ),
  ),
  authorizationRefused: authorizationScreen(
    authorizationCard(authorization(), {
      notice: { tone: 'error', text: 'Cette autorisation d’envoi n’est plus disponible.' },
    }),
  ),
  authorizationExhausted: authorizationScreen(
    authorizationCard(
      authorization({
        quota: '0 DCP restant sur 5',
        stateLabel: 'Quota épuisé',
        canNewUpload: false,
        unavailableReason:
          'Les envois en cours utilisent déjà tous les DCP que permet cette autorisation.',
        uploads: AUTH_UPLOADS,
      }),
    ),
  ),
  authorizationConfirmAbandon: authorizationScreen(
    authorizationCard(authorization({ uploads: AUTH_UPLOADS })),
    { confirmAbandon: AUTH_UPLOADS[0].id },
  ),
  authorizationExpired: authorizationScreen(
    authorizationCard(
      authorization({
        expires: null,
        stateLabel: 'Expirée',
        canNewUpload: false,
        unavailableReason: 'Cette autorisation d’envoi n’est plus disponible.',
      }),
    ),
  ),
  authorizationRevoked: authorizationScreen(
    authorizationCard(
      authorization({
        stateLabel: 'Révoquée',
        canNewUpload: false,
        unavailableReason: 'Cette autorisation d’envoi n’est plus disponible.',
      }),
    ),
  ),
  folderUpload: delivery(
    folderCard({ folder: null, startLabel: 'Vérifier et envoyer', canStart: false, note: NOTE }),
    ['done', 'current', 'upcoming', 'upcoming', 'upcoming'],
    {
      identity: { name: 'Réseau Cinéphile', environment: null },
      film: film({ title: 'Nouvel envoi', distributorName: null, tags: [], instructions: authorization().instructions }),
    },
  ),
  list: base({ transfers: LIST_ROWS, summary: ['En cours : 1', 'En pause : 1', 'Interrompus : 1', 'Reçus : 1', 'Refusés : 1'] }),
  listConfirm: base({ transfers: LIST_ROWS, confirmRemove: LIST_ROWS[1].id, summary: ['En cours : 1', 'En pause : 1'] }),
  listNotice: base({
    transfers: LIST_ROWS.slice(0, 3),
    listNotice: { tone: 'warning', text: 'Cet envoi est déjà ouvert dans une autre fenêtre de Reelhaul.' },
  }),
  listRefused: base({
    listRefusal:
      'Votre liste n’a pas pu être affichée : elle est plus longue que ce que cette version de Reelhaul peut afficher (au plus 250 000 éléments ou 268 Mo).',
  }),
  listLoading: base({ listLoading: 'Chargement de votre liste…' }),
  listLoadFailed: base({
    listRefusal:
      'Votre liste n’a pas pu être chargée. Le service est injoignable pour le moment. Réessayez dans quelques minutes.',
  }),
  listFiltered: base({
    transfers: LIST_ROWS.slice(0, 2).map((r) => ({ ...r, organization: 'Les Films du Quai' })),
    organizations: [
      { id: 'org-quai', name: 'Les Films du Quai' },
      { id: 'org-distrib', name: 'Quai Distribution' },
    ],
    filter: 'org-quai',
  }),
  listOrganizations: base({
    transfers: LIST_ROWS.map((r, i) => ({ ...r, organization: i % 2 ? 'Quai Distribution' : 'Les Films du Quai' })),
    organizations: [
      { id: 'org-quai', name: 'Les Films du Quai' },
      { id: 'org-distrib', name: 'Quai Distribution' },
    ],
  }),
  listEmailOnly: base({
    transfers: LIST_ROWS.slice(0, 2),
    account: {
      ...account,
      name: null,
      initials: 'C',
      organization: null,
      moreOrganizations: null,
      organizationsTitle: null,
      createOrganization: 'Créez une organisation pour partager vos livraisons avec votre équipe.',
    },
  }),
  listManyOrganizations: base({
    transfers: LIST_ROWS.slice(0, 3),
    account: {
      ...account,
      organization: 'Association des Cinémas Indépendants de la Région Auvergne-Rhône-Alpes',
      moreOrganizations: '+4',
      organizationsTitle:
        'Association des Cinémas Indépendants de la Région Auvergne-Rhône-Alpes, Atelier Lumière, Les Films du Quai, Quai Distribution, Ciné-Club du Lycée',
    },
    organizations: [
      { id: 'org-acira', name: 'Association des Cinémas Indépendants de la Région Auvergne-Rhône-Alpes' },
      { id: 'org-atelier', name: 'Atelier Lumière' },
      { id: 'org-quai', name: 'Les Films du Quai' },
      { id: 'org-distrib', name: 'Quai Distribution' },
      { id: 'org-lycee', name: 'Ciné-Club du Lycée' },
    ],
  }),
  signIn: signIn(),
  signInPrefilled: signIn({ email: 'claire.moreau@filmsduquai.fr' }),
  signInCode: signIn({ email: 'claire.moreau@filmsduquai.fr', step: 'code' }),
  signInWrongCode: signIn({
    email: 'claire.moreau@filmsduquai.fr',
    step: 'code',
    error: 'Code incorrect. Il vous reste 2 essais.',
    attemptsLeft: 2,
  }),
  signInBusy: signIn({ email: 'claire.moreau@filmsduquai.fr', busy: true }),
  account: base({ screen: 'account', card: accountCard(), canGoBack: true }),
  accountCreate: base({
    screen: 'account',
    card: accountCard({
      organizations: [accountCard().organizations[0]],
      selected: null,
      members: [],
      invitations: [],
      canManage: false,
      canLeave: false,
      focusCreate: 1,
      authorizations: [],
    }),
    canGoBack: true,
    account: { ...account, organization: null, moreOrganizations: null, organizationsTitle: null, createOrganization: 'Créez une organisation pour partager vos livraisons avec votre équipe.' },
  }),
  accountMember: base({
    screen: 'account',
    card: accountCard({
      selected: 'org-distrib',
      canManage: false,
      members: [
        { accountId: 'acc-9', email: 'direction@quaidistribution.fr', role: 'admin', roleLabel: 'Administrateur', me: false },
        { accountId: 'acc-1', email: 'claire.moreau@filmsduquai.fr', role: 'member', roleLabel: 'Membre', me: true },
      ],
      invitations: [],
      pendingMemberInvitations: [],
    }),
    canGoBack: true,
  }),
  accountLastAdmin: base({
    screen: 'account',
    card: accountCard({
      notice: { tone: 'error', text: 'L’organisation doit garder au moins un administrateur.' },
      pendingMemberInvitations: [],
    }),
    canGoBack: true,
  }),
  listNoAccess: base({
    transfers: LIST_ROWS.slice(0, 2),
    listNotice: { tone: 'error', text: 'Vous n’avez pas accès à cet élément.' },
  }),
  folderEmpty: delivery(folderCard({ folder: null, canStart: false }), ['done', 'current', 'upcoming', 'upcoming', 'upcoming']),
  folderUnchecked: delivery(
    folderCard({
      sourceCheck: false,
      startLabel: 'Envoyer',
      warning:
        'Sans vérification de la source, un fichier endommagé ne sera détecté par le destinataire qu’après l’envoi complet.',
    }),
    ['done', 'done', 'skippedWarning', 'upcoming', 'upcoming'],
  ),
  folderReady: delivery(
    folderCard({ status: { tone: 'info', text: 'Dossier sélectionné, prêt pour l’envoi.' } }),
    ['done', 'done', 'upcoming', 'upcoming', 'upcoming'],
  ),
  transfer: delivery(transferCard(), ['done', 'done', 'done', 'current', 'upcoming']),
  ignored: delivery(
    transferCard({
      ignored: {
        tone: 'warning',
        text: '2 fichiers ignorés, absents de l’ASSETMAP : notes_montage.txt, .DS_Store',
      },
    }),
    ['done', 'done', 'done', 'current', 'upcoming'],
  ),
  scanning: delivery(
    transferCard({
      title: 'Lecture du dossier',
      percent: null,
      fraction: 0,
      sizeLabel: '',
      rate: null,
      detailLabel: 'Inventaire des fichiers…',
      remaining: null,
      files: [],
      canPause: false,
    }),
    ['done', 'done', 'current', 'upcoming', 'upcoming'],
  ),
  sourceHashing: delivery(
    transferCard({
      title: 'Vérification du DCP',
      percent: 27,
      fraction: 0.27,
      sizeLabel: '41,9 Go / 155,1 Go',
      rate: '312,5 Mo/s',
      detailLabel: 'Calcul des empreintes…',
      remaining: 'Temps restant : 7 min',
      files: files(['sent', 'sent', 'sent', 'sent', 'sending']),
      filesFolded: false,
    }),
    ['done', 'done', 'current', 'upcoming', 'upcoming'],
  ),
  sourceCloud: delivery(
    transferCard({
      title: 'Vérification du DCP',
      percent: 12,
      fraction: 0.12,
      sizeLabel: '18,6 Go / 155,1 Go',
      rate: '22,1 Mo/s',
      detailLabel: 'Téléchargement depuis le cloud : LesHeuresClaires_FTR_j2c_r01.mxf',
      remaining: null,
      cloud: {
        tone: 'info',
        text: '2 fichiers (155,1 Go) sont encore dans le cloud : ils seront téléchargés pendant la vérification et l’envoi.',
      },
    }),
    ['done', 'done', 'current', 'upcoming', 'upcoming'],
  ),
  folderCloud: delivery(
    folderCard({
      cloud: {
        tone: 'info',
        text: '1 fichier (148,2 Go) est encore dans le cloud : il sera téléchargé pendant la vérification et l’envoi.',
      },
    }),
    ['done', 'done', 'upcoming', 'upcoming', 'upcoming'],
  ),
  network: delivery(
    transferCard({
      rate: null,
      moving: false,
      remaining: null,
      notice: { tone: 'warning', text: 'Pas de connexion Internet. Nouvel essai dans 12 s.' },
      files: files(['sent', 'sent', 'sent', 'sent', 'paused']),
    }),
    ['done', 'done', 'done', 'current', 'upcoming'],
  ),
  paused: delivery(
    transferCard({
      title: 'Envoi en pause',
      rate: null,
      moving: false,
      remaining: null,
      detailLabel: null,
      status: 'En pause. Vous pouvez reprendre à tout moment.',
      canPause: false,
      canResume: true,
      files: files(['sent', 'sent', 'sent', 'sent', 'paused']),
    }),
    ['done', 'done', 'done', 'current', 'upcoming'],
  ),
  interrupted: delivery(
    transferCard({
      title: 'Envoi interrompu',
      rate: null,
      moving: false,
      remaining: null,
      detailLabel: null,
      status: 'L’envoi a été interrompu. Reprenez-le pour continuer.',
      canPause: false,
      canResume: true,
      notice: { tone: 'error', text: 'Le stockage du destinataire a refusé une partie (HTTP 403).' },
      files: files(['sent', 'sent', 'sent', 'sent', 'paused']),
    }),
    ['done', 'done', 'done', 'failed', 'upcoming'],
  ),
  arrival: delivery(
    {
      kind: 'arrival',
      folder: FOLDER,
      message:
        'L’envoi est terminé. Le destinataire vérifie maintenant chaque fichier ; conservez ce dossier jusqu’à sa confirmation.',
    },
    ['done', 'done', 'done', 'done', 'current'],
  ),
  received: delivery(
    transferCard({
      title: 'DCP reçu',
      percent: 100,
      fraction: 1,
      sizeLabel: '155,1 Go / 155,1 Go',
      rate: null,
      detailLabel: null,
      remaining: null,
      status: 'Le destinataire a reçu le DCP intact.',
      canPause: false,
      moving: false,
      files: files(['sent', 'sent', 'sent', 'sent', 'sent', 'sent', 'sent']),
    }),
    ['done', 'done', 'done', 'done', 'done'],
  ),
  refusedArrival: delivery(
    {
      kind: 'refused',
      title: 'Refusé par le destinataire',
      message:
        'Un fichier a été altéré pendant le transfert. Votre copie source était intacte : relancez l’envoi.\nFichier LesHeuresClaires_FTR_j2c_r01.mxf : SHA-1 3f7a…e21c au lieu de 9b04…71d2',
      folder: FOLDER,
      canRetry: true,
      canChoose: false,
    },
    ['done', 'done', 'done', 'done', 'failed'],
  ),
  refusedSource: delivery(
    {
      kind: 'refused',
      title: 'Refusé avant l’envoi',
      message:
        'La vérification de la source a refusé le DCP : Fichier altéré (empreinte différente de la PKL) : LesHeuresClaires_FTR_pcm_51_r01.mxf',
      folder: FOLDER,
      canRetry: true,
      canChoose: true,
    },
    ['done', 'done', 'failed', 'upcoming', 'upcoming'],
  ),
  refusedTooLarge: delivery(
    {
      kind: 'refused',
      title: 'Refusé avant l’envoi',
      message: 'Ce DCP (155,1 Go) est trop lourd : l’invitation accepte des courts métrages (50 Go max).',
      folder: FOLDER,
      canRetry: false,
      canChoose: true,
    },
    ['done', 'failed', 'upcoming', 'upcoming', 'upcoming'],
  ),
  long: delivery(
    transferCard({
      folder: LONG_FOLDER,
      files: files(['sent', 'sent', 'sent', 'sent', 'sending']).map((f, i) =>
        i === 4 ? { ...f, name: `${LONG_TITLE.replace(/ /g, '_')}_j2c_r01.mxf` } : f,
      ),
      filesFolded: false,
      notice: {
        tone: 'info',
        text: `Envoi retrouvé chez le destinataire : il reprendra là où il s’était arrêté. ${LONG_FOLDER}`,
      },
    }),
    ['done', 'done', 'done', 'current', 'upcoming'],
    {
      identity: { name: 'Cinémathèque Intercommunale des Vallées et des Montagnes', environment: 'Environnement de préproduction' },
      film: film({
        title: LONG_TITLE,
        tags: [...FEATURE_TAGS, detail('Audiodescription'), detail('Sous-titres SME')],
        note: 'Version définitive validée par la production le 28 février.\nMerci de supprimer les versions précédentes.',
      }),
      footer: {
        ...footer,
        build: 'Build 2027.03.01-4f2a9c',
        offer: 'La version 1.1.0 est disponible.\nTéléchargez la nouvelle version et remplacez cette copie de Reelhaul.',
      },
    },
  ),
  noImages: delivery(transferCard(), ['done', 'done', 'done', 'current', 'upcoming']),
}

/// The images of a sample: thumbnails for every row with a poster key, and on the delivery
/// screen the recipient's logo and the first poster too.
function imagesFor(name: string, view: View): Images {
  if (name === 'noImages') return { logo: null, poster: null, distributorLogo: null, thumbnails: [] }
  const rows = [...view.transfers, ...view.authorizations.flatMap((a) => a.uploads)]
  const keys = rows.map((r) => r.posterKey).filter((key): key is string => key !== null)
  const thumbnails = keys.map((key, i) => ({ key, image: POSTERS[i % POSTERS.length] }))
  if (view.screen !== 'delivery') return { logo: null, poster: null, distributorLogo: null, thumbnails }
  return { logo: RECIPIENT_LOGO, poster: POSTERS[0], distributorLogo: null, thumbnails }
}

export const SAMPLE_NAMES = Object.keys(samples)

export function sampleNamed(name: string | null): Sample {
  const key = name !== null && Object.prototype.hasOwnProperty.call(samples, name) ? name : 'signIn'
  const view = samples[key]
  return { view, images: imagesFor(key, view) }
}
