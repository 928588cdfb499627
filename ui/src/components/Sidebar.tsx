// The dark sidebar: recipient identity and logo, list counts, delivery steps, the account
// block and the environment badge.
import { fire } from '../bridge'
import { DONE_MARKER } from '../icons'
import { memo, useEffect, useRef, useState } from 'react'
import { useShell } from '../page'
import { sameJson } from '../same'
import type { AccountHeader, Identity, Step } from '../view'
import { cx, focusRingOnDark, glueSeparators, useDecodable } from './ui'

/// Summary lines are identified by their text; a repeated line gets its repeat count.
function keyedByText(lines: string[]): [string, string][] {
  const seen = new Map<string, number>()
  return lines.map((line) => {
    const count = seen.get(line) ?? 0
    seen.set(line, count + 1)
    return [count === 0 ? line : `${line}\u0000${count}`, line]
  })
}

const markerClass: Record<Step['status'], string> = {
  done: '',
  current: 'bg-mint text-sidebar',
  upcoming: 'border border-sidebar-ring text-sidebar-dim',
  skippedWarning: 'border border-warning-line text-warning-step-text',
  skipped: 'border border-sidebar-ring text-sidebar-dim',
  failed: 'border border-warning-line text-warning-step-text',
}

const labelClass: Record<Step['status'], string> = {
  done: 'text-sidebar-dim',
  current: 'font-semibold text-white',
  upcoming: 'text-sidebar-dim',
  skippedWarning: 'text-warning-step-text line-through',
  skipped: 'text-sidebar-dim line-through',
  failed: 'text-warning-step-text',
}

// What a step's outcome is called for assistive technology, which cannot see its colours and
// strike-through; the current step is told by its place (aria-current), an upcoming one needs
// no word.
const OUTCOME_KEYS: Partial<Record<Step['status'], string>> = {
  done: 'ui.step.done',
  failed: 'ui.step.failed',
  skipped: 'ui.step.skipped',
  skippedWarning: 'ui.step.skipped_warning',
}

function StepRow({ step }: { step: Step }) {
  const { t } = useShell()
  const outcome = OUTCOME_KEYS[step.status]
  return (
    <li
      data-status={step.status}
      aria-current={step.status === 'current' ? 'step' : undefined}
      className={cx(
        'flex h-[62px] items-center gap-[10px] rounded-control px-[10px]',
        step.status === 'current' && 'bg-sidebar-active',
      )}
    >
      {step.status === 'done' ? (
        <img data-marker="done" src={DONE_MARKER} alt="" width={28} height={28} className="shrink-0" />
      ) : (
        <span
          data-marker="number"
          aria-hidden="true"
          className={cx(
            'flex h-7 w-7 shrink-0 items-center justify-center rounded-full text-[11px] font-semibold',
            markerClass[step.status],
          )}
        >
          {step.number}
        </span>
      )}
      {/* With an outcome the step is read from one hidden text, label and outcome together:
          read from two boxes, the window's web view put a space before the comma. */}
      <span
        title={step.label}
        aria-hidden={outcome ? 'true' : undefined}
        className={cx('line-clamp-2 text-step break-words', labelClass[step.status])}
      >
        {step.label}
      </span>
      {outcome && <span className="sr-only">{`${step.label}, ${t(outcome)}`}</span>}
    </li>
  )
}

function AccountBlock({ account }: { account: AccountHeader }) {
  const { commands } = useShell()
  const main = account.name ?? account.email
  return (
    <div data-account="true" className="flex flex-col gap-1">
      <button
        type="button"
        data-account-link="true"
        title={account.title}
        onClick={() => fire(commands.openAccount())}
        className={`flex w-full items-center gap-2 rounded-control px-[10px] py-[6px] text-left hover:bg-sidebar-active ${focusRingOnDark}`}
      >
        <span
          data-initials="true"
          aria-hidden="true"
          className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-mint text-[11px] font-semibold text-sidebar"
        >
          {account.initials}
        </span>
        <span className="flex min-w-0 flex-col">
          <span data-account-main="true" title={main} className="truncate text-[12.5px] font-medium leading-[1.35] text-white">
            {main}
          </span>
          {account.name !== null && (
            <span data-account-email="true" title={account.email} className="truncate text-[11px] text-sidebar-dim">
              {account.email}
            </span>
          )}
          {account.organization !== null && (
            <span
              data-account-organization="true"
              title={account.organizationsTitle ?? account.organization}
              className="flex min-w-0 gap-1 text-[11px] text-sidebar-dim"
            >
              <span className="truncate">{account.organization}</span>
              {account.moreOrganizations !== null && (
                <span data-account-more="true" className="shrink-0 text-mint">
                  {account.moreOrganizations}
                </span>
              )}
            </span>
          )}
        </span>
      </button>
      {account.createOrganization !== null && (
        <button
          type="button"
          data-create-organization="true"
          onClick={() => fire(commands.openAccountToCreate())}
          className={`ml-[46px] self-start rounded-[4px] text-left text-[11px] font-medium text-mint hover:underline ${focusRingOnDark}`}
        >
          {account.createOrganization}
        </button>
      )}
    </div>
  )
}

/// Says a step's new outcome once, when a view changes it (a step that fails, one that is
/// done), and nothing for the steps a screen shows first. Each outcome is a new status text
/// put in the page: the window's web view tells assistive technology of an inserted one, not
/// of a status whose text changed.
function StepAnnouncer({ steps }: { steps: Step[] }) {
  const { t } = useShell()
  const before = useRef<Map<number, Step['status']> | null>(null)
  const [said, setSaid] = useState({ text: '', count: 0 })
  useEffect(() => {
    const previous = before.current
    before.current = new Map(steps.map((step) => [step.number, step.status]))
    if (!previous) return
    const changed = steps
      .filter((step) => OUTCOME_KEYS[step.status] && previous.has(step.number) && previous.get(step.number) !== step.status)
      .map((step) => `${step.label}, ${t(OUTCOME_KEYS[step.status]!)}`)
    if (changed.length > 0) setSaid((last) => ({ text: changed.join('. '), count: last.count + 1 }))
  }, [steps, t])
  return (
    <div className="sr-only">
      {said.count > 0 && (
        <p key={said.count} role="status" data-step-outcome="true">
          {said.text}
        </p>
      )}
    </div>
  )
}

export interface SidebarProps {
  identity: Identity
  summary: string[]
  steps: Step[]
  account: AccountHeader | null
}

function SidebarView({ identity, summary, steps, account }: SidebarProps) {
  const { images } = useShell()
  const [logo, logoFailed] = useDecodable(images.logo)
  return (
    <aside
      data-sidebar="true"
      className="relative grid w-[180px] min-w-[180px] grid-cols-[minmax(0,1fr)] grid-rows-[minmax(0,1fr)_auto] gap-9 overflow-y-auto bg-sidebar pb-7 pt-8"
    >
      {/* The sidebar places the hidden texts for screen readers (the steps' outcomes, the
          announcer), which are positioned boxes: without it they hang from the document, and
          the web view repainted the whole sidebar with every View of an upload.
          The account block is kept at the foot by the grid's growing first row. An auto margin
          (or a growing flex item) above it made the web view repaint the block at every layout
          of the page, so each View of an upload repainted a band across the sidebar as well.
          In a short window the upper part scrolls and the block (the only way to sign out)
          stays whole in view. */}
      <div data-sidebar-top="true" className="flex flex-col gap-9 overflow-y-auto px-[14px]">
        <div
          data-identity="true"
          className={cx('flex', logo ? 'flex-col items-center gap-3 text-center' : 'flex-row items-center')}
        >
          {logo && (
            <img data-logo="true" src={logo} alt="" onError={logoFailed} className="h-16 w-16 object-contain" />
          )}
          <span title={identity.name} className="line-clamp-2 text-identity font-semibold text-white break-words">
            {identity.name}
          </span>
        </div>
        {summary.length > 0 && (
          <ul role="list" data-summary="true" className="flex flex-col gap-[6px] text-[12px] leading-[1.4] text-sidebar-dim">
            {keyedByText(summary).map(([key, line]) => (
              <li key={key}>{glueSeparators(line)}</li>
            ))}
          </ul>
        )}
        {steps.length > 0 && (
          <ol role="list" className="flex flex-col gap-2">
            {steps.map((step) => (
              <StepRow key={step.number} step={step} />
            ))}
          </ol>
        )}
        <StepAnnouncer steps={steps} />
      </div>
      <div className="flex flex-col gap-3 px-[14px]">
        {account && <AccountBlock account={account} />}
        {identity.environment !== null && (
          <span
            data-environment="true"
            className="mx-[10px] self-start rounded-control bg-sidebar-badge px-[10px] py-[5px] text-[11px] text-sidebar-badge-text"
          >
            {identity.environment}
          </span>
        )}
      </div>
    </aside>
  )
}

// Its part of the view rarely changes during an upload: equal parts are not rendered again.
export const Sidebar = memo(SidebarView, sameJson)
