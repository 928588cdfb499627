// The frame of every screen: sidebar, main column (back link, film panel, the screen's
// content, footer) and the confirmation dialogs. A replaced screen or card starts afresh.
import { useEffect, useMemo } from 'react'
import { fire, type Commands } from '../bridge'
import { PageProvider, makeTranslator, usePage } from '../page'
import type { Images, View } from '../view'
import { AccountCardView } from './AccountCard'
import {
  ArrivalCardView,
  AuthorizationCardView,
  FolderCardView,
  RefusedCardView,
  TransferCardView,
} from './Cards'
import { Dialogs } from './Dialogs'
import { Footer } from './Footer'
import { ListScreen } from './ListScreen'
import { Sidebar } from './Sidebar'
import { SignInCardView } from './SignInCard'
import { PosterPlaceholder, Tags, TextLink, useDecodable } from './ui'

function FilmPanel() {
  const { view, images, t } = usePage()
  const [poster, posterFailed] = useDecodable(images.poster)
  const [distributorLogo, distributorLogoFailed] = useDecodable(images.distributorLogo)
  const film = view.film
  if (!film) return null
  return (
    <section
      data-film="true"
      className="flex gap-[22px] rounded-card border border-line bg-surface p-6"
    >
      <div className="h-[105.7px] w-[78px] shrink-0 overflow-hidden rounded-control bg-cream">
        {poster ? (
          <img data-poster="true" src={poster} alt="" onError={posterFailed} className="h-full w-full object-cover" />
        ) : (
          <PosterPlaceholder />
        )}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        {film.title !== null && (
          <h1 className="text-film font-medium text-ink break-anywhere">{film.title}</h1>
        )}
        {film.tags.length > 0 && <Tags tags={film.tags} data-film-tags="true" />}
        {distributorLogo ? (
          <img
            data-distributor-logo="true"
            src={distributorLogo}
            onError={distributorLogoFailed}
            alt={film.distributorName ?? ''}
            className="h-[14.67px] min-w-[78px] max-w-[160px] self-start object-contain object-left"
          />
        ) : (
          film.distributorName !== null && (
            <p className="text-[12px] text-muted break-anywhere">{film.distributorName}</p>
          )
        )}
        {film.note !== null && (
          <div data-sender-note="true">
            <p className="text-small font-semibold text-ink">{t('ui.film.note')}</p>
            <p className="whitespace-pre-line text-[12px] text-muted break-anywhere">{film.note}</p>
          </div>
        )}
        {film.instructions !== null && (
          <div>
            <p className="text-small font-semibold text-ink">{t('ui.film.instructions')}</p>
            <p className="whitespace-pre-line text-[12px] text-muted break-anywhere">{film.instructions}</p>
          </div>
        )}
      </div>
    </section>
  )
}

function Content() {
  const { view } = usePage()
  if (view.screen === 'list') return <ListScreen />
  const card = view.card
  switch (card.kind) {
    case 'signIn':
      return <SignInCardView card={card} />
    case 'empty':
      return null
    case 'folder':
      return <FolderCardView card={card} />
    case 'transfer':
      return <TransferCardView card={card} />
    case 'account':
      return <AccountCardView card={card} />
    case 'authorization':
      return <AuthorizationCardView card={card} />
    case 'arrival':
      return <ArrivalCardView card={card} />
    case 'refused':
      return <RefusedCardView card={card} />
  }
}

/// The record a screen's content edits, so that the typed state of one record's card (a
/// note, a field, a folded list) never shows on another's. The view names no delivery on
/// the delivery screen; its artwork generation is made from the shown session's id.
function recordOf(view: View): string {
  const card = view.card
  if (view.screen === 'delivery') return String(view.artworkGeneration)
  if (card.kind === 'authorization') return card.authorization.id
  if (card.kind === 'account') return card.email
  return ''
}

function Frame() {
  const { view, commands } = usePage()
  const contentKey = view.screen === 'list' ? 'list' : `${view.screen}:${view.card.kind}:${recordOf(view)}`
  return (
    <div className="flex h-full min-h-0">
      <Sidebar />
      <main
        data-screen={view.screen}
        data-card={view.card.kind}
        className="flex min-w-0 flex-1 flex-col gap-[22px] px-9 pb-6 pt-8"
      >
        <div data-main-scroll="true" className="-mr-3 flex min-h-0 flex-1 flex-col gap-[22px] overflow-y-auto pr-3">
          {view.canGoBack && (
            <div>
              <TextLink onClick={() => fire(commands.backToList())}>{view.texts.back}</TextLink>
            </div>
          )}
          <FilmPanel />
          <div key={contentKey}>
            <Content />
          </div>
        </div>
        <Footer />
      </main>
      <Dialogs />
    </div>
  )
}

export function App({ view, images, commands }: { view: View; images: Images; commands: Commands }) {
  useEffect(() => {
    document.documentElement.lang = view.locale
  }, [view.locale])
  const value = useMemo(
    () => ({ view, images, commands, t: makeTranslator(view) }),
    [view, images, commands],
  )
  return (
    <PageProvider value={value}>
      <Frame />
    </PageProvider>
  )
}
