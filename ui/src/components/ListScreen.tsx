// The list screen: authorizations with their uploads, then the transfer rows, with the
// organisation filter, the refresh button and the list's notice.
import { createContext, memo, useContext, useId, useLayoutEffect, useState, type ReactNode } from 'react'
import { fire, type Commands } from '../bridge'
import { usePage } from '../page'
import { thumbnailFor } from '../protocol'
import { sameJson } from '../same'
import type { AuthorizationView, Notice, RowTone, TransferRow } from '../view'
import {
  Button,
  Heading,
  LabelAround,
  NoticeBox,
  Panel,
  PosterPlaceholder,
  Progress,
  Tags,
  TextLink,
  TextThenSeparator,
  cx,
  selectClass,
  useDecodable,
} from './ui'
import { LongList, sameSlot, section, slotClass, slotProps, type Slot } from './VirtualList'

const toneClass: Record<RowTone, string> = {
  active: 'bg-path text-accent',
  neutral: 'bg-cream text-muted',
  warning: 'bg-warning-bg text-warning-text',
  success: 'bg-accent text-accent-foreground',
  error: 'border border-warning-line bg-warning-bg text-warning-text',
}

export const StatusBadge = memo(function StatusBadge({ label, tone }: { label: string; tone: RowTone }) {
  return (
    <span
      data-tone={tone}
      className={cx('inline-block whitespace-nowrap rounded-control px-[10px] py-1 text-[11px] font-medium', toneClass[tone])}
    >
      {label}
    </span>
  )
})

export function StateBadge({ label, ...rest }: { label: string } & Record<`data-${string}`, string>) {
  return (
    <span
      className="inline-block whitespace-nowrap rounded-control bg-cream px-[10px] py-1 text-[11px] font-medium text-muted"
      {...rest}
    >
      {label}
    </span>
  )
}

/// A row's second line: the recipient and the organisation, each cut with an ellipsis when
/// the line is too short. The line's columns share it fairly: a short name keeps its whole
/// width, two long ones have half each, so a long recipient's name does not hide the
/// organisation. The separator's column is as wide as the separator and the columns start at
/// the line's start: the free width stays after the organisation, not between the names. The
/// whole line is its tooltip.
function RecipientLine({ id, row, parts }: { id: string; row: TransferRow; parts: string[] }) {
  const both = parts.length > 1
  return (
    <span
      id={id}
      data-organization={row.organization !== null ? 'true' : undefined}
      title={parts.join(' · ')}
      className={cx(
        'grid min-w-0 justify-start text-[12px] text-muted',
        both ? 'grid-cols-[minmax(0,max-content)_max-content_minmax(0,max-content)]' : 'grid-cols-[minmax(0,max-content)]',
      )}
    >
      {/* Each name isolated: an override in one cannot mirror the other. */}
      <bdi className="truncate">{parts[0]}</bdi>
      {both && (
        <>
          <span className="whitespace-pre">
            {' · '}
          </span>
          <bdi className="truncate">{parts[1]}</bdi>
        </>
      )}
    </span>
  )
}

interface RowProps {
  slot?: Slot
  row: TransferRow
  thumbnail: string | null
  removeLabel: string
  commands: Commands
  /// The list's notice, when it answers this row's opening (shown under it).
  notice: Notice | null
  onOpen: (id: string) => void
}

/// The list's notice and the entry whose opening it answers, so that the answer (a delivery
/// that expired, one that cannot open) shows where the person is, under that entry, not at
/// the list's top, which a person who opened a lower entry has scrolled out of view.
interface OpenedEntry {
  id: string | null
  notice: Notice | null
  opened: (id: string) => void
}

const OpenedContext = createContext<OpenedEntry>({ id: null, notice: null, opened: () => undefined })

/// The list's notice for an entry: the notice when the person's last action in the list was
/// opening that entry.
function noticeFor(opened: OpenedEntry, id: string): Notice | null {
  return opened.id === id ? opened.notice : null
}

// Rows are the bulk of a long list: each one renders again only when its own record, its
// picture or the remove label changed.
const TransferRowItem = memo(
  function TransferRowItem({ row, thumbnail: picture, removeLabel, commands, slot, notice, onOpen }: RowProps) {
    const [thumbnail, thumbnailFailed] = useDecodable(picture)
    // Every row's remove link reads the same: the row's title and its recipient tell them
    // apart (one film often goes to several cinemas).
    const title = useId()
    const recipient = useId()
    const tags = useId()
    const status = useId()
    const line = [row.recipient, row.organization ?? ''].filter((part) => part !== '')
    return (
      <li
        data-transfer="true"
        data-key={row.id}
        {...slotProps(slot)}
        className={cx(
          'flex flex-wrap items-center rounded-card border border-line bg-surface pr-[22px] transition-colors duration-150 hover:border-line-field',
          slot && slotClass,
        )}
      >
        {/* The row is rendered whole, not skipped while off screen (content-visibility): the
            window's web view names nothing inside a skipped row, so a screen reader in browse
            mode met unnamed buttons. Lists long enough for that to cost keep only the rows on
            screen instead (VirtualEntries).
            The ring is drawn inside the button, within the row's rounded border. The button is
            named from its texts alone, so that the status is said once, not by the badge and
            again by the bar that repeats it. */}
        <button
          type="button"
          aria-labelledby={[title, row.tags.length > 0 && tags, line.length > 0 && recipient, status].filter(Boolean).join(' ')}
          onClick={() => {
            onOpen(row.id)
            fire(commands.openDelivery(row.id))
          }}
          className="flex min-w-0 flex-1 items-center gap-[18px] rounded-card py-4 pl-[18px] pr-3 text-left focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-accent"
        >
          <span className="h-20 w-[59px] shrink-0 overflow-hidden rounded-control bg-cream">
            {thumbnail ? (
              <img
                data-thumbnail="true"
                src={thumbnail}
                alt=""
                onError={thumbnailFailed}
                className="h-full w-full object-cover"
              />
            ) : (
              <PosterPlaceholder />
            )}
          </span>
          <span className="flex min-w-0 flex-1 flex-col gap-1">
            <span className="flex min-w-0 items-center gap-2">
              <span id={title} className="truncate text-[16px] font-medium leading-[1.3] text-ink" title={row.title}>
                {row.title}
              </span>
              <Tags tags={row.tags} id={tags} />
            </span>
            {line.length > 0 && <RecipientLine id={recipient} row={row} parts={line} />}
            <span className="flex flex-wrap items-center gap-3 pt-1">
              <span id={status}>
                <StatusBadge label={row.statusLabel} tone={row.tone} />
              </span>
              {row.percent !== null && (
                <Progress
                  fraction={row.fraction}
                  moving={row.moving}
                  label={row.statusLabel}
                  thin
                  className="max-w-[260px] flex-1"
                />
              )}
            </span>
          </span>
        </button>
        {row.canRemove && (
          <TextLink
            aria-describedby={line.length > 0 ? `${title} ${recipient}` : title}
            onClick={() => fire(commands.removeTransfer(row.id, false))}
          >
            {removeLabel}
          </TextLink>
        )}
        {notice && <NoticeBox notice={notice} className="mb-4 ml-[18px] basis-full" />}
      </li>
    )
  },
  (before, after) =>
    before.thumbnail === after.thumbnail &&
    before.removeLabel === after.removeLabel &&
    before.commands === after.commands &&
    before.onOpen === after.onOpen &&
    sameJson(before.notice, after.notice) &&
    sameSlot(before.slot, after.slot) &&
    sameJson(before.row, after.row),
)

/// Transfer rows read the page once for all of them, so that a long list costs one
/// comparison per unchanged row.
function useRowProps(given?: OpenedEntry) {
  const { view, images, commands } = usePage()
  const inContext = useContext(OpenedContext)
  const opened = given ?? inContext
  return (row: TransferRow, slot?: Slot) => (
    <TransferRowItem
      key={row.id}
      slot={slot}
      row={row}
      thumbnail={thumbnailFor(images, row.posterKey)}
      removeLabel={view.texts.remove}
      commands={commands}
      notice={noticeFor(opened, row.id)}
      onOpen={opened.opened}
    />
  )
}

// Every list of the page says its role: the window's web view exposes a list drawn without
// bullets as a plain panel, and a screen reader then neither counts nor walks its items.
export function TransferRows({ rows }: { rows: TransferRow[] }) {
  const rowItem = useRowProps()
  return <ul role="list" className="flex flex-col gap-3">{rows.map((row) => rowItem(row))}</ul>
}

function AuthorizationEntry({ entry, slot }: { entry: AuthorizationView; slot?: Slot }) {
  const { view, commands } = usePage()
  const opened = useContext(OpenedContext)
  const notice = noticeFor(opened, entry.id)
  const open = () => {
    opened.opened(entry.id)
    fire(commands.openAuthorization(entry.id))
  }
  // Every entry's new-upload button reads the same: the entry's title tells them apart.
  const title = useId()
  return (
    <li
      data-authorization="true"
      data-key={entry.id}
      {...slotProps(slot)}
      className={cx('flex flex-col gap-3', slot && slotClass)}
    >
      <section className="flex items-center gap-4 rounded-card border border-line bg-surface px-[22px] py-[18px]">
        <button
          type="button"
          onClick={open}
          className="flex min-w-0 flex-1 flex-col gap-1 rounded-control text-left focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent"
        >
          {/* Each line is a block box: the window's web view names the button from its content
              and puts no space between lines that are flex boxes ("… out of 5Valid until …"). */}
          <span className="block">
            <span className="flex flex-wrap items-center gap-x-2">
              {/* The separator ends the title's last line, glued to its last letter: when the
                  quota does not fit beside the title it goes to the next line alone, and no
                  line starts with the separator. */}
              <span title={entry.title} className="line-clamp-2 min-w-0 text-[16px] font-medium text-ink break-anywhere">
                <TextThenSeparator id={title} text={entry.title} />
              </span>
              <span data-quota="true" className="min-w-0 text-[13px] font-medium text-accent break-anywhere">
                {entry.quota}
              </span>
              {entry.stateLabel !== null && <StateBadge label={entry.stateLabel} data-authorization-state="true" />}
            </span>
          </span>
          <span className="block">
            <span className="flex flex-wrap gap-x-3 text-[12px] text-muted">
              {entry.expires !== null && <span>{entry.expires}</span>}
              {entry.dcpKind !== null && <span data-dcp-kind="true">{entry.dcpKind}</span>}
            </span>
          </span>
          {entry.instructions !== null && (
            <span className="block">
              <span className="line-clamp-2 whitespace-pre-line text-[12px] text-muted break-anywhere">
                <LabelAround textKey="ui.authorization.instructions_line" name="text" value={entry.instructions} />
              </span>
            </span>
          )}
        </button>
        {/* The tooltip sits on a wrapper: a disabled button takes no pointer. */}
        <span className="shrink-0" title={entry.unavailableReason ?? undefined}>
          <Button
            data-new-upload="true"
            aria-describedby={title}
            disabled={!entry.canNewUpload}
            onClick={open}
          >
            {view.texts.newUpload}
          </Button>
        </span>
      </section>
      {notice && <NoticeBox notice={notice} />}
      {entry.unavailableReason !== null && entry.stateLabel === null && (
        <p className="px-[22px] text-[12px] text-muted">{entry.unavailableReason}</p>
      )}
      {entry.uploads.length > 0 && (
        <div data-uploads="true" className="ml-[22px] border-l-2 border-line pl-4">
          <TransferRows rows={entry.uploads} />
        </div>
      )}
    </li>
  )
}

// Height of a transfer row until it is measured (the gap between entries comes on top).
const ESTIMATED_ROW = 114
const ENTRY_GAP = 12

type RowItem = (row: TransferRow, slot?: Slot) => ReactNode

/// The list's entries: authorizations, then transfer rows. From VIRTUAL_FROM entries on, only
/// the entries on screen and a margin are in the document: a list of thousands would
/// otherwise cost the page seconds and hundreds of megabytes at every view.
function ListEntries({ authorizations, transfers, rowItem }: { authorizations: AuthorizationView[]; transfers: TransferRow[]; rowItem: RowItem }) {
  return (
    <LongList
      className="flex flex-col gap-3"
      estimate={ESTIMATED_ROW}
      gap={ENTRY_GAP}
      sections={[
        section(authorizations, (entry) => entry.id, (entry, slot) => <AuthorizationEntry key={entry.id} entry={entry} slot={slot} />),
        section(transfers, (row) => row.id, rowItem),
      ]}
    />
  )
}

/// Whether the list shows an entry of this id (an authorization, an upload under one, a row).
function listHolds(authorizations: AuthorizationView[], transfers: TransferRow[], id: string): boolean {
  return (
    transfers.some((row) => row.id === id) ||
    authorizations.some((entry) => entry.id === id || entry.uploads.some((row) => row.id === id))
  )
}

export function ListScreen() {
  const { view, commands, t } = usePage()
  const { texts } = view
  const [openedId, setOpenedId] = useState<string | null>(null)
  // A notice that went away answered nothing left; the next one is the list's again.
  useLayoutEffect(() => {
    if (!view.listNotice) setOpenedId(null)
  }, [view.listNotice])
  const anchored =
    openedId !== null && view.listNotice !== null && listHolds(view.authorizations, view.transfers, openedId)
  const opened: OpenedEntry = {
    id: anchored ? openedId : null,
    notice: anchored ? view.listNotice : null,
    opened: setOpenedId,
  }
  const rowItem = useRowProps(opened)
  const empty = view.transfers.length === 0 && view.authorizations.length === 0
  return (
    <OpenedContext.Provider value={opened}>
      <div className="flex flex-col gap-[22px]">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <Heading>{texts.title}</Heading>
          <div className="flex items-center gap-3">
            {view.organizations.length > 0 && (
              <select
                data-filter="true"
                aria-label={t('ui.list.organization')}
                className={cx(selectClass, 'min-h-[42px] w-auto max-w-[240px]')}
                value={view.filter ?? ''}
                onChange={(event) => {
                  setOpenedId(null)
                  fire(commands.setFilter(event.target.value === '' ? null : event.target.value))
                }}
              >
                <option value="">{texts.allOrganizations}</option>
                {view.organizations.map((org) => (
                  <option key={org.id} value={org.id}>
                    {org.name}
                  </option>
                ))}
              </select>
            )}
            <Button
              variant="secondary"
              onClick={() => {
                setOpenedId(null)
                fire(commands.refresh())
              }}
            >
              {t('ui.list.refresh')}
            </Button>
          </div>
        </div>
        {view.listNotice && !anchored && <NoticeBox notice={view.listNotice} />}
        {/* A list refused for its size, or one that could not be loaded, is not an account
            without uploads: the notice says why it is not shown, in place of the empty list's
            text; while a first list is on its way, the screen says that it is coming. */}
        {view.listRefusal !== null && (
          <div data-list-refusal="true">
            <NoticeBox notice={{ tone: 'warning', text: view.listRefusal }} />
          </div>
        )}
        {view.listLoading !== null && (
          <div data-list-loading="true">
            <NoticeBox notice={{ tone: 'info', text: view.listLoading }} />
          </div>
        )}
        {empty ? (
          view.listRefusal === null &&
          view.listLoading === null && (
            <Panel>
              <p className="text-[13px] text-muted">{texts.empty}</p>
            </Panel>
          )
        ) : (
          <ListEntries
            authorizations={view.authorizations}
            transfers={view.transfers}
            rowItem={rowItem}
          />
        )}
      </div>
    </OpenedContext.Provider>
  )
}
