// The controls only the screens after sign-in use (src/components/Screens.tsx): the progress bar
// and the check box, with the primitives they are built on.
import * as CheckboxPrimitive from '@radix-ui/react-checkbox'
import * as ProgressPrimitive from '@radix-ui/react-progress'
import { memo, useLayoutEffect, useRef } from 'react'
import { CHECK_TICK } from '../icons'
import { moveStripes } from './stripes'
import { cx } from './ui'

export interface ProgressProps {
  fraction: number | null
  moving: boolean
  label: string
  tone?: 'accent' | 'mint'
  thin?: boolean
  className?: string
}

/// Whole percent of a fraction, rounded down. 0.29 × 100 is 28.999… in binary floating
/// point, so a hair is added before rounding down to keep such fractions at their percent.
export function percentOf(fraction: number): number {
  return Math.floor(fraction * 100 + 1e-9)
}

/// A bar for a fraction from 0 to 1, or an indeterminate bar for null.
function ProgressView({ fraction, moving, label, tone = 'accent', thin, className }: ProgressProps) {
  const fill = useRef<HTMLSpanElement>(null)
  // Its stripes move on the page's clock (stripes.ts), in the frames the views paint anyway.
  useLayoutEffect(() => (moving && fill.current ? moveStripes(fill.current) : undefined), [moving])
  const known = fraction !== null && Number.isFinite(fraction)
  const clamped = known ? Math.min(1, Math.max(0, fraction as number)) : 1
  const striped = moving || !known
  return (
    // Spans, so that a bar may sit inside a row's button.
    <ProgressPrimitive.Root aria-label={label} value={known ? percentOf(clamped) : null} max={100} asChild>
      <span
        data-indeterminate={known ? undefined : 'true'}
        className={cx(
          'relative block w-full overflow-hidden rounded-full bg-disabled-bg',
          thin ? 'h-[6px]' : 'h-[10px]',
          className,
        )}
      >
        <ProgressPrimitive.Indicator asChild>
          <span
            ref={fill}
            className={cx(
              'block h-full rounded-full',
              tone === 'accent' ? 'bg-stripe-accent stripes-accent' : 'bg-stripe-mint stripes-mint',
              striped && 'striped',
              moving && 'striped-moving',
            )}
            // No width transition: the view is republished several times a second, so an eased
            // width would always trail its label, and where frames are scarce (software
            // rendering under load) a captured frame showed a bar far from its label.
            style={{ width: `${clamped * 100}%` }}
          />
        </ProgressPrimitive.Indicator>
      </span>
    </ProgressPrimitive.Root>
  )
}

export function Checkbox({
  checked,
  disabled,
  warning,
  onChange,
  id,
  labelledBy,
}: {
  checked: boolean
  disabled: boolean
  warning: boolean
  onChange: (value: boolean) => void
  id?: string
  labelledBy?: string
}) {
  return (
    <CheckboxPrimitive.Root
      id={id}
      aria-labelledby={labelledBy}
      checked={checked}
      disabled={disabled}
      onCheckedChange={(state) => onChange(state === true)}
      className={cx(
        'relative h-[18px] w-[18px] shrink-0 rounded-[4px] border bg-surface',
        warning ? 'border-warning-check' : 'border-line-field',
        'focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-accent disabled:opacity-60',
        'data-[state=checked]:border-transparent',
      )}
    >
      <CheckboxPrimitive.Indicator className="absolute -inset-px">
        <img src={CHECK_TICK} alt="" width={18} height={18} />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  )
}

export const Progress = memo(ProgressView)
