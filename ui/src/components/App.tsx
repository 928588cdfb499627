// The frame of every screen: sidebar, main column (back link, film panel, the screen's
// content, footer) and the confirmation dialogs. A replaced screen or card starts afresh.
import { memo, useEffect, useLayoutEffect, useMemo, useRef } from 'react'
import { fire, type Commands } from '../bridge'
import { keepFocus, keepTabInPage, type FocusKeeper } from '../focus'
import { PageProvider, ShellProvider, translatorFor, usePage, useShell, type ShellValue } from '../page'
import { dialogsPart } from '../parts'
import { sameJson } from '../same'
import type { Card, FilmView, Images, View } from '../view'
import { AccountCardView } from './AccountCard'
import {
  ArrivalCardView,
  AuthorizationCardView,
  FolderCardView,
  RefusedCardView,
  TransferCardView,
} from './Cards'
import { Footer } from './Footer'
import { ListScreen } from './ListScreen'
import { Sidebar } from './Sidebar'
import { SignInCardView } from './SignInCard'
import { viewShown } from './stripes'
import { PosterPlaceholder, Tags, TextLink, useDecodable } from './ui'

const FilmPanel = memo(function FilmPanel({ film }: { film: FilmView | null }) {
  const { images, t } = useShell()
  const [poster, posterFailed] = useDecodable(images.poster)
  const [distributorLogo, distributorLogoFailed] = useDecodable(images.distributorLogo)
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
          <h1 title={film.title} className="line-clamp-2 text-film font-medium text-ink break-anywhere">
            {film.title}
          </h1>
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
            <p title={film.distributorName} className="line-clamp-2 text-[12px] text-muted break-anywhere">
              {film.distributorName}
            </p>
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
}, sameJson)

// A card reads nothing of the view but itself (and the language, images and commands), so an
// equal card is not rendered again.
const CardContent = memo(function CardContent({ card }: { card: Card }) {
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
}, sameJson)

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
  // Loaded before any view that asks a question is shown (src/parts.ts).
  const Dialogs = dialogsPart.current()?.Dialogs
  const contentKey = view.screen === 'list' ? 'list' : `${view.screen}:${view.card.kind}:${recordOf(view)}`
  // Where the person continues after a view took their control away (src/focus.ts).
  const keeper = useRef<FocusKeeper | null>(null)
  useEffect(() => {
    const kept = keepFocus()
    keeper.current = kept
    const stopTab = keepTabInPage()
    return () => {
      kept.stop()
      stopTab()
      keeper.current = null
    }
  }, [])
  const shownKey = useRef(contentKey)
  useLayoutEffect(() => {
    const screenChanged = shownKey.current !== contentKey
    shownKey.current = contentKey
    keeper.current?.settle(screenChanged)
  }, [view, Dialogs, contentKey])
  return (
    <div className="flex h-full min-h-0">
      <Sidebar identity={view.identity} summary={view.summary} steps={view.steps} account={view.account} />
      <main
        data-screen={view.screen}
        data-card={view.card.kind}
        className="flex min-w-0 flex-1 flex-col gap-[22px] px-9 pb-6 pt-8"
      >
        {/* A margin inside the scrolling column on each side, taken back outside, so that the
            focus ring of a control at its edge (the back link, the list's header) is not cut by
            its clipping; the same margin is kept when the focus scrolls a control into view.
            Its size comes from the column alone (size and layout contained), so that a text
            that changes inside it (a transfer's figures, every few seconds for hours) lays out and
            repaints that text's box only: without it the web view laid out the column again and
            repainted everything from the card's figures down, the footer included, 0.35
            megapixels a second for a few changed words. */}
        <div
          data-main-scroll="true"
          className="-my-1 -ml-1 -mr-3 flex min-h-0 flex-1 flex-col gap-[22px] overflow-y-auto py-1 pl-1 pr-3 [contain:size_layout] [scroll-padding-block:4px]"
        >
          {view.canGoBack && (
            <div>
              <TextLink onClick={() => fire(commands.backToList())}>{view.texts.back}</TextLink>
            </div>
          )}
          <FilmPanel film={view.film} />
          <div key={contentKey}>{view.screen === 'list' ? <ListScreen /> : <CardContent card={view.card} />}</div>
        </div>
        <Footer footer={view.footer} />
      </main>
      {Dialogs && (
        <Dialogs texts={view.texts} confirmRemove={view.confirmRemove} confirmAbandon={view.confirmAbandon} />
      )}
    </div>
  )
}

export function App({ view, images, commands }: { view: View; images: Images; commands: Commands }) {
  useEffect(() => {
    document.documentElement.lang = view.locale
  }, [view.locale])
  // The moving stripes step in the frame that paints this view's change, not in one of their own.
  useLayoutEffect(viewShown, [view])
  // Every view arrives with images matched afresh; equal ones keep their object, so that
  // what reads only the images does not render again.
  const lastImages = useRef(images)
  if (!sameJson(lastImages.current, images)) lastImages.current = images
  const stableImages = lastImages.current
  const locale = view.locale
  const shell: ShellValue = useMemo(
    () => ({ locale, images: stableImages, commands, t: translatorFor(locale) }),
    [locale, stableImages, commands],
  )
  const value = useMemo(() => ({ ...shell, view }), [shell, view])
  return (
    <ShellProvider value={shell}>
      <PageProvider value={value}>
        <Frame />
      </PageProvider>
    </ShellProvider>
  )
}
