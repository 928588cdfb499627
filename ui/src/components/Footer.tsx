// The footer: version, update offer and, folded, the build and the update check.
import * as Collapsible from '@radix-ui/react-collapsible'
import { memo, useState } from 'react'
import { fire } from '../bridge'
import { CHEVRON } from '../icons'
import { useShell } from '../page'
import { sameJson } from '../same'
import type { Footer as FooterValue } from '../view'
import { Button, TextLink, cx } from './ui'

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
  return (
    <footer className="shrink-0 border-t border-line pt-[18px]">
      <Collapsible.Root open={open} onOpenChange={setOpen} className="flex flex-col gap-2">
        <div className="flex flex-wrap items-center gap-x-4 gap-y-1">
          <Collapsible.Trigger
            className="inline-flex items-center gap-2 rounded-[4px] text-[12px] font-medium text-ink focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-mint"
          >
            <Chevron open={open} />
            {footer.version}
          </Collapsible.Trigger>
          {footer.offer !== null && (
            <span data-offer="true" className="flex flex-wrap items-baseline gap-2 text-small text-muted">
              <span className="whitespace-pre-line">{footer.offer}</span>
              <TextLink onClick={() => fire(commands.dismissOffer())}>{t('ui.footer.later')}</TextLink>
            </span>
          )}
        </div>
        {/* Only while open: the collapsible measures its content whenever that mounts, which
            in a folded footer forced a layout of the whole page inside the page's first render. */}
        {open && (
          <Collapsible.Content className="flex flex-col gap-2 pl-4">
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
          </Collapsible.Content>
        )}
      </Collapsible.Root>
    </footer>
  )
}

export const Footer = memo(FooterView, sameJson)
