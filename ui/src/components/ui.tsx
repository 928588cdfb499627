// Shared pieces of every screen: buttons, panels, notices, folder boxes, tags, progress
// bars, the checkbox and the poster placeholder.
import * as CheckboxPrimitive from '@radix-ui/react-checkbox'
import * as ProgressPrimitive from '@radix-ui/react-progress'
import { Slot } from '@radix-ui/react-slot'
import {
  forwardRef,
  memo,
  useLayoutEffect,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type MouseEvent,
  type ReactNode,
} from 'react'
import { splitAround } from '../i18n'
import { CHECK_TICK, POSTER_PLACEHOLDER } from '../icons'
import { useShell } from '../page'
import { sameJson } from '../same'
import type { Notice, Tag } from '../view'
import { moveStripes } from './stripes'

export function cx(...parts: (string | false | null | undefined)[]): string {
  return parts.filter(Boolean).join(' ')
}

type Variant = 'primary' | 'secondary' | 'compact'

/// The keyboard focus of a control on a light surface: a 2px accent outline 2px away from the
/// control, so that the ring never touches it and stands out against whatever the control is
/// (an accent button, a checked box, a white button with its light border) and around it
/// (white, cream, the warning tint): the gap shows the surface beneath. A ring touching the
/// control in its own colour (a checked box) showed nothing, and mint against white barely
/// shows.
export const focusRing =
  'focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-accent'
/// The same on the dark sidebar, in mint.
export const focusRingOnDark =
  'focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-mint'

const buttonBase =
  'inline-flex shrink-0 items-center justify-center gap-2 whitespace-nowrap rounded-control ' +
  `${focusRing} ` +
  'disabled:pointer-events-none disabled:border-transparent disabled:bg-disabled-bg disabled:text-disabled-text'

const buttonVariants: Record<Variant, string> = {
  primary: 'h-[42px] px-[18px] text-button font-semibold bg-accent text-accent-foreground hover:bg-accent/90',
  secondary: 'h-[42px] px-[18px] text-button font-semibold border border-line bg-surface text-ink hover:bg-cream',
  compact:
    'h-[30px] px-3 text-[11px] leading-none font-medium border border-line bg-surface text-ink hover:bg-cream',
}

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: Variant
  asChild?: boolean
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = 'primary', asChild = false, className, type, ...props },
  ref,
) {
  const Comp = asChild ? Slot : 'button'
  return (
    <Comp
      ref={ref}
      type={asChild ? undefined : (type ?? 'button')}
      className={cx(buttonBase, buttonVariants[variant], className)}
      {...props}
    />
  )
})

export const TextLink = forwardRef<HTMLButtonElement, ButtonHTMLAttributes<HTMLButtonElement>>(
  function TextLink({ className, type, ...props }, ref) {
    return (
      <button
        ref={ref}
        type={type ?? 'button'}
        className={cx(
          'rounded-[4px] text-small font-medium text-accent hover:underline disabled:pointer-events-none disabled:opacity-60',
          focusRing,
          className,
        )}
        {...props}
      />
    )
  },
)

export const fieldFrame =
  'min-h-[58px] w-full rounded-control border border-line-field bg-surface text-ink ' +
  'placeholder:text-muted focus:outline-none focus-visible:ring-2 focus-visible:ring-accent disabled:opacity-60'

export const fieldClass = `${fieldFrame} px-4 text-small`

// Clipped: the window's web view counts the text of a selector's longest option in the
// scrolling width of the screen even when the selector is narrower, so a long organisation name
// gave the whole screen a sideways scrollbar.
export const selectClass =
  'select-field overflow-hidden rounded-control border border-line-field bg-surface px-3 text-small text-ink ' +
  'focus:outline-none focus-visible:ring-2 focus-visible:ring-accent disabled:opacity-60'

/// A title is shown on two lines at most (a name of any length would push the screen's main
/// button out of view); cut, it shows the whole as its tooltip.
function tooltipOf(title: ReactNode): string | undefined {
  return typeof title === 'string' ? title : undefined
}

/// A panel's heading, cut to two lines, with the whole text as its tooltip only while it is
/// cut: the tooltip is put on when the pointer comes onto the heading, measured then. The web
/// view keeps drawing a tooltip until the pointer moves, whatever the page changes beneath it,
/// so a heading that changes under a resting pointer (a transfer's stage: reading the folder,
/// then sending, then a refusal) must not carry one it does not need; and a heading whose text
/// changes is a new element, so that no tooltip of the old text is left on it.
function PanelTitle({ title, tooltip, className }: { title: ReactNode; tooltip?: string; className: string }) {
  const whole = tooltip ?? tooltipOf(title)
  const offerWhole = (event: MouseEvent<HTMLHeadingElement>) => {
    const heading = event.currentTarget
    const cut = heading.scrollHeight > heading.clientHeight + 1 || heading.scrollWidth > heading.clientWidth + 1
    if (cut && whole !== undefined) heading.title = whole
    else heading.removeAttribute('title')
  }
  return (
    <h2 key={whole} onMouseEnter={offerWhole} className={className}>
      {title}
    </h2>
  )
}

export function Panel({
  title,
  children,
  className,
  ...rest
}: { title?: ReactNode; children?: ReactNode; className?: string } & Record<`data-${string}`, string>) {
  return (
    <section
      className={cx('flex flex-col gap-5 rounded-card border border-line bg-surface p-[26px]', className)}
      {...rest}
    >
      {title !== undefined && (
        <PanelTitle title={title} className="line-clamp-2 text-panel-title font-medium text-ink break-anywhere" />
      )}
      {children}
    </section>
  )
}

export function PanelHeader({ title, tooltip, children }: { title: ReactNode; tooltip?: string; children?: ReactNode }) {
  return (
    <div className="flex min-h-[42px] flex-wrap items-center justify-between gap-3">
      <PanelTitle
        title={title}
        tooltip={tooltip}
        className="line-clamp-2 min-w-0 text-panel-title font-medium text-ink break-anywhere"
      />
      {children && <div className="flex flex-wrap items-center gap-3">{children}</div>}
    </div>
  )
}

export function Heading({ children }: { children: ReactNode }) {
  return (
    <div className="flex min-h-[42px] items-center">
      <h1 className="text-heading font-medium text-ink break-anywhere">{children}</h1>
    </div>
  )
}

/// A notice whose text changes is put in the page anew: the window's web view tells assistive
/// technology of an inserted status or alert, not of a changed one ("Next attempt in 40 s."
/// after "in 20 s." would go unsaid).
export function NoticeBox({ notice, className }: { notice: Notice; className?: string }) {
  return (
    <p
      key={`${notice.tone}:${notice.text}`}
      role={notice.tone === 'error' ? 'alert' : 'status'}
      data-tone={notice.tone}
      className={cx(
        'whitespace-pre-line rounded-control p-4 text-[12px] leading-[1.65] break-anywhere',
        notice.tone === 'info' ? 'bg-path text-ink' : 'bg-warning-bg text-warning-text',
        className,
      )}
    >
      {notice.text}
    </p>
  )
}

export function FolderBox({ path }: { path: string }) {
  return (
    <div data-folder-box="true" className="rounded-control bg-path p-[14px] text-small text-ink">
      <span data-folder-path="true" className="break-anywhere">
        {path}
      </span>
    </div>
  )
}

function TagsView({ tags, ...rest }: { tags: Tag[]; id?: string } & Record<`data-${string}`, string>) {
  if (tags.length === 0) return null
  return (
    <span className="inline-flex min-w-0 max-w-full flex-wrap items-center gap-1" {...rest}>
      {/* A tag never wraps inside; one longer than the line is cut, with the whole as tooltip. */}
      {tags.map((tag, i) => (
        <span
          key={`${i}-${tag.text}`}
          data-tag="true"
          data-tag-tone={tag.tone}
          title={tag.text}
          className={cx(
            'max-w-full truncate rounded-[6px] border px-[7px] py-px text-[9px] font-semibold leading-[1.4]',
            tag.tone === 'kind' ? 'border-mint bg-mint text-sidebar' : 'border-line bg-cream text-muted',
          )}
        >
          {tag.text}
        </span>
      ))}
    </span>
  )
}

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
            // No width transition: the figures are republished every few seconds, so an eased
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
        focusRing,
        'disabled:opacity-60',
        'data-[state=checked]:border-transparent',
      )}
    >
      <CheckboxPrimitive.Indicator className="absolute -inset-px">
        <img src={CHECK_TICK} alt="" width={18} height={18} />
      </CheckboxPrimitive.Indicator>
    </CheckboxPrimitive.Root>
  )
}

function PosterPlaceholderView({ className }: { className?: string }) {
  return (
    <img
      src={POSTER_PLACEHOLDER}
      alt=""
      data-poster-placeholder="true"
      className={cx('h-full w-full object-cover', className)}
    />
  )
}

/// The image to show, or null once the browser could not decode it, so that a damaged
/// picture falls back like a missing one instead of showing a broken-image sign.
export function useDecodable(src: string | null): [string | null, () => void] {
  const [failed, setFailed] = useState<string | null>(null)
  return [src !== null && src !== failed ? src : null, () => setFailed(src)]
}

/// A page label around one outside text (a name, an address): the text is isolated, so that
/// a right-to-left override inside it cannot reorder the label's own words.
export function LabelAround({ textKey, name, value }: { textKey: string; name: string; value: string }) {
  const { locale } = useShell()
  const [before, after] = splitAround(locale, textKey, name)
  return (
    <>
      {before}
      <bdi>{value}</bdi>
      {after}
    </>
  )
}

/// A program text whose " · " separators are glued to the word before them, so that a line
/// that wraps ends with the separator and the next one never starts with it.
export function glueSeparators(text: string): string {
  return text.split(' · ').join('\u00a0· ')
}

/// A text followed by a separator that no line break parts from the text's last letter, even
/// where the text itself may break anywhere: a wrapped line ends with the separator, and none
/// starts with it. Shown only (the text cut in pieces is not read well): the whole text is
/// given to assistive technology beside it, under `id`. `isolate` keeps a right-to-left
/// override inside the text from reordering what follows.
export function TextThenSeparator({ id, text, isolate }: { id: string; text: string; isolate?: boolean }) {
  const [head, last] = splitLastLetter(text)
  const shown = (
    <>
      {head}
      <span className="whitespace-nowrap">
        {last}
        <span className="font-normal text-muted">{'\u00a0·'}</span>
      </span>
    </>
  )
  return (
    <>
      <span id={id} className="sr-only">
        {text}
      </span>
      <span aria-hidden="true">{isolate ? <bdi>{shown}</bdi> : shown}</span>
    </>
  )
}

// Grapheme segmentation (a letter with its accents is one); absent from older engines.
const Segmenter = (
  Intl as unknown as {
    Segmenter?: new (
      locale: undefined,
      options: { granularity: 'grapheme' },
    ) => { segment: (text: string) => Iterable<{ segment: string }> }
  }
).Segmenter

// A character a line of text is made of that joins no neighbour into one letter.
const PLAIN = /^[\x20-\x7e]$/

/// The last letter (grapheme) of a text and what comes before it. A text that ends with two
/// plain ASCII characters ends with a letter of one character (no mark, joiner or prefix among
/// them): the segmenter is not asked, whose first use (its data loaded) cost about 120 ms of
/// the frame that showed the account screen's invitations.
export function splitLastLetter(text: string): [string, string] {
  if (text === '') return ['', '']
  const end = text.length - 1
  if (PLAIN.test(text[end]) && (end === 0 || PLAIN.test(text[end - 1]))) return [text.slice(0, end), text[end]]
  const letters = Segmenter
    ? Array.from(new Segmenter(undefined, { granularity: 'grapheme' }).segment(text), (part) => part.segment)
    : Array.from(text)
  const last = letters[letters.length - 1]
  return [text.slice(0, text.length - last.length), last]
}

export function Muted({ children, className }: { children: ReactNode; className?: string }) {
  return <p className={cx('text-[13px] leading-[1.6] text-muted', className)}>{children}</p>
}

// Pieces repeated in every row render again only when their own values changed.
export const Tags = memo(TagsView, sameJson)
export const Progress = memo(ProgressView)
export const PosterPlaceholder = memo(PosterPlaceholderView)
