// The cards of the delivery and authorization screens: authorization, folder, transfer,
// arrival and refused.
import * as Collapsible from '@radix-ui/react-collapsible'
import { memo, useId, useState } from 'react'
import { fire } from '../bridge'
import { UPLOAD_ARROW } from '../icons'
import { useShell } from '../page'
import { sameJson } from '../same'
import type {
  ArrivalCard,
  AuthorizationCard,
  FileRow,
  FolderCard,
  RefusedCard,
  TransferCard,
} from '../view'
import { Chevron } from './Footer'
import { StateBadge, StatusBadge } from './ListScreen'
import {
  Button,
  Checkbox,
  FolderBox,
  NoticeBox,
  Panel,
  PanelHeader,
  Progress,
  Tags,
  TextLink,
  cx,
  focusRing,
  glueSeparators,
} from './ui'

export function AuthorizationCardView({ card }: { card: AuthorizationCard }) {
  const { commands, t } = useShell()
  const entry = card.authorization
  // Every upload's abandon link reads the same: the upload's title tells them apart.
  const uploadTitle = useId()
  return (
    <div className="flex flex-col gap-[22px]" data-authorization="true" data-key={entry.id}>
      <div className="flex min-h-[42px] flex-wrap items-center gap-3">
        <h1 title={entry.title} className="line-clamp-2 min-w-0 text-heading font-medium text-ink break-anywhere">
          {entry.title}
        </h1>
        {entry.stateLabel !== null && <StateBadge label={entry.stateLabel} data-authorization-state="true" />}
      </div>
      <Panel>
        <div className="flex flex-col gap-1">
          <p data-quota="true" className="text-[20px] font-medium text-accent">
            {entry.quota}
          </p>
          {entry.expires !== null && <p className="text-[12px] text-muted">{entry.expires}</p>}
          {entry.dcpKind !== null && (
            <p data-dcp-kind="true" className="text-[12px] text-muted">
              {entry.dcpKind}
            </p>
          )}
        </div>
        {entry.instructions !== null && (
          <div className="flex flex-col gap-1">
            <p className="text-small font-semibold text-ink">{t('ui.authorization.instructions')}</p>
            <p className="whitespace-pre-line text-[12px] text-muted break-anywhere">{entry.instructions}</p>
          </div>
        )}
        {entry.unavailableReason !== null && (
          <p className="text-[13px] text-muted">{entry.unavailableReason}</p>
        )}
        <div>
          <Button
            data-new-upload="true"
            disabled={!entry.canNewUpload || card.busy}
            onClick={() => fire(commands.newUpload(entry.id))}
          >
            {card.newUploadLabel}
          </Button>
        </div>
        {card.notice && <NoticeBox notice={card.notice} />}
      </Panel>
      {entry.uploads.length > 0 && (
        <Panel title={t('ui.authorization.uploads')}>
          <ul role="list" data-uploads="true" className="flex flex-col divide-y divide-line">
            {entry.uploads.map((upload, i) => (
              <li key={upload.id} data-upload="true" data-key={upload.id} className="flex flex-wrap items-center gap-3 py-2">
                <button
                  type="button"
                  onClick={() => fire(commands.openDelivery(upload.id))}
                  className={`flex min-w-0 flex-1 flex-wrap items-center gap-2 rounded-control py-1 text-left ${focusRing}`}
                >
                  <span id={`${uploadTitle}-${i}`} className="truncate text-small font-medium text-ink">
                    {upload.title}
                  </span>
                  <Tags tags={upload.tags} />
                  <StatusBadge label={upload.statusLabel} tone={upload.tone} />
                </button>
                {upload.abandon !== null && (
                  <TextLink
                    data-abandon="true"
                    aria-describedby={`${uploadTitle}-${i}`}
                    disabled={card.busy}
                    onClick={() => fire(commands.abandonUpload(upload.id, false))}
                  >
                    {upload.abandon}
                  </TextLink>
                )}
              </li>
            ))}
          </ul>
        </Panel>
      )}
    </div>
  )
}

export function FolderCardView({ card }: { card: FolderCard }) {
  const { commands, t } = useShell()
  const [note, setNote] = useState(card.note?.value ?? '')
  const [starting, setStarting] = useState(false)
  const labelId = useId()
  const noteId = useId()

  const start = async () => {
    if (card.note && note.trim() !== card.note.value) {
      setStarting(true)
      try {
        await commands.saveNote(note)
      } catch {
        return
      } finally {
        setStarting(false)
      }
    }
    fire(commands.start())
  }

  return (
    <Panel>
      <PanelHeader title={t('ui.folder.title')}>
        {card.canChoose && (
          <Button variant="secondary" onClick={() => fire(commands.chooseFolder())}>
            {card.folder !== null ? t('ui.folder.change') : t('ui.folder.choose')}
          </Button>
        )}
      </PanelHeader>
      {card.folder === null && <p className="text-[13px] leading-[1.6] text-muted">{t('ui.folder.help')}</p>}
      {card.folder !== null && <FolderBox path={card.folder} />}
      <div className="flex flex-col gap-2">
        <div
          data-source-check={card.sourceCheck ? 'on' : 'off'}
          className={cx(
            'flex items-center gap-3 rounded-control p-4',
            card.sourceCheck ? 'bg-cream' : 'bg-warning-bg',
          )}
        >
          <Checkbox
            checked={card.sourceCheck}
            disabled={!card.canToggle}
            warning={!card.sourceCheck}
            labelledBy={labelId}
            onChange={(enabled) => fire(commands.setSourceCheck(enabled))}
          />
          <span id={labelId} className="text-small font-medium text-ink">
            {card.sourceCheck ? (
              t('ui.folder.source_check')
            ) : (
              <>
                {t('ui.folder.source_check_off')}{' '}
                <span className="text-warning-text">{t('ui.folder.step_disabled')}</span>
              </>
            )}
          </span>
        </div>
        <div className="min-h-[40px] text-small">
          {card.sourceCheck ? (
            <p className="text-muted">{t('ui.folder.source_check_note')}</p>
          ) : (
            card.warning !== null && <p className="text-warning-text">{card.warning}</p>
          )}
        </div>
      </div>
      {card.note && (
        <div className="flex flex-col gap-2">
          <label htmlFor={noteId} title={card.note.label} className="line-clamp-2 text-small font-semibold text-ink break-anywhere">
            {card.note.label}
          </label>
          <textarea
            id={noteId}
            rows={3}
            className="w-full resize-none rounded-control border border-line-field bg-surface px-4 py-3 text-small text-ink placeholder:text-muted focus:outline-none focus-visible:ring-2 focus-visible:ring-accent disabled:opacity-60"
            placeholder={card.note.placeholder}
            maxLength={card.note.max}
            disabled={!card.note.editable}
            value={note}
            onChange={(event) => setNote(event.target.value)}
          />
          <p className="self-end text-[11px] text-muted" data-note-counter="true">
            {note.length} / {card.note.max}
          </p>
        </div>
      )}
      <div>
        <Button data-start="true" data-focus-slot="transfer" disabled={!card.canStart || starting} onClick={() => void start()}>
          {card.startLabel}
        </Button>
      </div>
      {card.status && <NoticeBox notice={card.status} />}
      {card.cloud && <NoticeBox notice={card.cloud} />}
    </Panel>
  )
}

const FILE_STATE_KEYS: Record<FileRow['state'], string> = {
  waiting: 'ui.files.state.waiting',
  sending: 'ui.files.state.sending',
  paused: 'ui.files.state.paused',
  sent: 'ui.files.state.sent',
}

// A file's entry is drawn again only when its own record or its texts changed: during an
// upload most Views change one file at most, and the page receives several Views a second.
// Its texts come translated from the list, so that the entry does not follow the page's
// context (which every View replaces).
const FileEntry = memo(function FileEntry({
  file,
  stateLabel,
  progressLabel,
}: {
  file: FileRow
  stateLabel: string
  progressLabel: string
}) {
  return (
    <li data-file="true" className="flex flex-col gap-1">
      <div className="flex items-baseline justify-between gap-3 text-small">
        <span className="min-w-0 truncate text-ink" title={file.name}>
          {file.name}
        </span>
        <span className="flex shrink-0 gap-2 text-muted">
          <span>{file.sizeLabel}</span>
          <span data-file-state="true" data-state={file.state}>{stateLabel}</span>
        </span>
      </div>
      <Progress
        fraction={file.fraction}
        moving={file.moving}
        tone="mint"
        thin
        label={progressLabel}
      />
    </li>
  )
}, sameJson)

function FileList({ files }: { files: FileRow[] }) {
  const { t } = useShell()
  return (
    <ul role="list" data-files="true" className="flex max-h-[40vh] min-h-[104px] flex-col gap-[7px] overflow-y-auto border-t border-line pr-2 pt-2">
      {files.map((file) => (
        <FileEntry
          key={file.name}
          file={file}
          stateLabel={t(FILE_STATE_KEYS[file.state])}
          progressLabel={t('ui.files.progress_of', { name: file.name })}
        />
      ))}
    </ul>
  )
}

function FoldedFiles({ files }: { files: FileRow[] }) {
  const { t } = useShell()
  const [open, setOpen] = useState(false)
  return (
    <Collapsible.Root open={open} onOpenChange={setOpen} className="flex flex-col gap-2">
      <Collapsible.Trigger className={`inline-flex items-center gap-2 self-start rounded-[4px] text-small font-medium text-ink ${focusRing}`}>
        <Chevron open={open} />
        {t('ui.files.details')}
      </Collapsible.Trigger>
      <Collapsible.Content>
        <FileList files={files} />
      </Collapsible.Content>
    </Collapsible.Root>
  )
}

export function TransferCardView({ card }: { card: TransferCard }) {
  const { commands, t } = useShell()
  const hasDetail = (card.detailLabel !== null && card.detailLabel !== '') || card.remaining !== null
  const percent = card.percent !== null ? t('format.percent', { value: card.percent }) : null
  // The figures as one text that assistive technology reads when asked (a group named by
  // them), not as a live region: they change every few seconds for hours and would be
  // said at every change. The group refers to the shown texts, so that a tick changes them
  // alone.
  const figureIds = useId()
  const figures = [
    'percent',
    card.sizeLabel !== '' ? 'size' : null,
    card.rate !== null ? 'rate' : null,
    card.remaining !== null ? 'remaining' : null,
  ]
    .filter((part) => part !== null)
    .map((part) => `${figureIds}-${part}`)
    .join(' ')
  return (
    <Panel>
      <PanelHeader title={card.title}>
        {/* Kept while the pause is under way, disabled, so the button does not vanish under
            the pointer that pressed it. */}
        {(card.canPause || card.pausing) && (
          <Button variant="secondary" data-focus-slot="transfer" disabled={card.pausing} onClick={() => fire(commands.pause())}>
            {t('ui.transfer.pause')}
          </Button>
        )}
        {card.canResume && (
          <Button data-focus-slot="transfer" onClick={() => fire(commands.start())}>
            {t('folder.resume')}
          </Button>
        )}
      </PanelHeader>
      <FolderBox path={card.folder} />
      {percent !== null && (
        <div className="flex flex-col gap-3">
          <div role="group" aria-labelledby={figures} data-figures="true" className="flex flex-wrap items-end gap-x-4 gap-y-1">
            <span
              id={`${figureIds}-percent`}
              aria-hidden="true"
              className="text-[38px] font-medium leading-[1.15] text-accent"
              data-percent="true"
            >
              {percent}
            </span>
            {card.sizeLabel !== '' && (
              <span id={`${figureIds}-size`} aria-hidden="true" className="pb-[6px] text-[12px] font-medium text-ink">
                {card.sizeLabel}
              </span>
            )}
            {card.rate !== null && (
              <span id={`${figureIds}-rate`} aria-hidden="true" data-rate="true" className="ml-auto pb-[6px] text-[12px] font-medium text-muted">
                {card.rate}
              </span>
            )}
          </div>
          <Progress fraction={card.fraction} moving={card.moving} label={t('ui.transfer.overall_progress')} />
        </div>
      )}
      {hasDetail && (
        <div className="flex items-start justify-between gap-4 text-small">
          {card.detailLabel !== null && card.detailLabel !== '' ? (
            <span data-detail="true" className="flex min-w-0 items-start gap-2 text-accent">
              <img src={UPLOAD_ARROW} alt="" width={8} height={8} className="mt-[5px] shrink-0" />
              <span className="break-anywhere">{glueSeparators(card.detailLabel)}</span>
            </span>
          ) : (
            <span />
          )}
          {card.remaining !== null && (
            // Read with the figures above when they are shown.
            <span
              id={`${figureIds}-remaining`}
              aria-hidden={percent !== null ? 'true' : undefined}
              className="shrink-0 text-muted"
            >
              {card.remaining}
            </span>
          )}
        </div>
      )}
      {card.status !== null && card.status !== '' && (
        <p className="text-small text-muted break-anywhere">{glueSeparators(card.status)}</p>
      )}
      {card.notice && <NoticeBox notice={card.notice} />}
      {card.cloud && <NoticeBox notice={card.cloud} />}
      {card.ignored && <NoticeBox notice={card.ignored} />}
      {card.files.length > 0 &&
        (card.filesFolded ? <FoldedFiles files={card.files} /> : <FileList files={card.files} />)}
    </Panel>
  )
}

export function ArrivalCardView({ card }: { card: ArrivalCard }) {
  const { t } = useShell()
  return (
    <Panel title={t('step.arrival_check')}>
      <FolderBox path={card.folder} />
      <p className="text-[13px] leading-[1.6] text-ink break-anywhere">{card.message}</p>
      <Progress fraction={null} moving label={t('ui.arrival.progress')} />
    </Panel>
  )
}

export function RefusedCardView({ card }: { card: RefusedCard }) {
  const { commands, t } = useShell()
  return (
    <Panel title={card.title}>
      <p
        role="alert"
        data-refused-notice="true"
        className="whitespace-pre-line rounded-control bg-warning-bg p-4 text-[12px] leading-[1.65] text-warning-text break-anywhere"
      >
        {card.message}
      </p>
      {card.folder !== null && <FolderBox path={card.folder} />}
      {(card.canChoose || card.canRetry) && (
        <div className="flex justify-end gap-3">
          {card.canChoose && (
            <Button variant="secondary" onClick={() => fire(commands.chooseFolder())}>
              {t('ui.refused.choose_other')}
            </Button>
          )}
          {card.canRetry && (
            <Button data-focus-slot="transfer" onClick={() => fire(commands.start())}>
              {t('ui.refused.retry')}
            </Button>
          )}
        </div>
      )}
    </Panel>
  )
}
