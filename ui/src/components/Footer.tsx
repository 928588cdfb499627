// The footer: version, update offer and, folded, the build and the update check.
import { memo, useId, useState } from 'react'
import { fire } from '../bridge'
import { CHEVRON } from '../icons'
import { useShell } from '../page'
import { sameJson } from '../same'
import type { Footer as FooterValue } from '../view'
import { Button, TextLink, cx, focusRing } from './ui'

export function Chevron({ open }: { open: boolean }) {
  return (
    <img
      src={CHEVRON}
      alt=""
      width={7}
      height={4.6}
      className={cx('shrink-0 transition-transform', !open && '-rotate-90')}
    />
  )
}

function FooterView({ footer }: { footer: FooterValue }) {
  const { commands, t } = useShell()
  const [open, setOpen] = useState(false)
  const foldId = useId()
  // A plain disclosure button rather than the folding primitive the cards use: the footer is
  // in every first render, and this one needs nothing of that primitive but its toggle.
  return (
    <footer className="shrink-0 border-t border-line pt-[18px]">
      <div data-state={open ? 'open' : 'closed'} className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center gap-x-4 gap-y-1">
          <button
            type="button"
            aria-controls={foldId}
            aria-expanded={open}
            data-state={open ? 'open' : 'closed'}
            onClick={() => setOpen(!open)}
            className={`inline-flex items-center gap-2 rounded-[4px] text-[12px] font-medium text-ink ${focusRing}`}
          >
            <Chevron open={open} />
            {footer.version}
          </button>
          {footer.offer !== null && (
            <span data-offer="true" className="flex flex-wrap items-baseline gap-2 text-small text-muted">
              <span className="whitespace-pre-line">{footer.offer}</span>
              <TextLink onClick={() => fire(commands.dismissOffer())}>{t('ui.footer.later')}</TextLink>
            </span>
          )}
        </div>
        {/* Only while open: nothing folded is laid out or kept in the page. */}
        {open && (
          <div id={foldId} data-state="open" className="flex flex-col gap-2 pl-4">
            {footer.build !== null && <p className="text-small text-muted">{footer.build}</p>}
            <div className="flex flex-wrap items-center gap-3">
              <span className="text-small text-muted">{footer.updateStatus}</span>
              <Button
                variant="compact"
                disabled={!footer.canCheckUpdates}
                onClick={() => fire(commands.checkUpdates())}
              >
                {t('ui.footer.check_updates')}
              </Button>
            </div>
          </div>
        )}
      </div>
    </footer>
  )
}

export const Footer = memo(FooterView, sameJson)
