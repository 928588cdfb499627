// During an upload the page receives several Views a second, and most of them change nothing
// but the transfer card's figures: the percent, the sizes, the rate, the detail line, the time
// remaining and the bars' fractions. Rendering the page for each of them cost the window's web
// process about a sixth of what the window adds to the upload (its script, the compilation of
// that script, the garbage it leaves). So the View is split in two: its shape (the View with
// those figures reduced to whether they are shown), kept as one object while equal, which the
// page renders; and the figures themselves, which the elements that show them write into the
// document on their own, without a render, whenever only they changed.
//
// Those elements own what the figures set: a figure's text is no child React renders, and a
// bar's values are rendered from the shape (constant while it is kept), so that a render never
// puts back a figure older than the one written.
import { createContext, useContext, useLayoutEffect, useRef } from 'react'
import { sameJson } from './same'
import type { TransferCard, View } from './view'

/// The figures of a transfer card that change while it sends.
export interface TransferFigures {
  percent: number | null
  fraction: number | null
  sizeLabel: string
  rate: string | null
  detailLabel: string | null
  remaining: string | null
  /// Each file's fraction, in the order of the card's files.
  files: (number | null)[]
}

export interface SplitView {
  /// The View with the transfer card's figures reduced to their presence.
  shape: View
  /// The figures, or null when the View shows no transfer card.
  figures: TransferFigures | null
}

// A figure's placeholder in the shape: what tells a shown figure from an absent or empty one,
// and nothing that changes while the card sends.
const shownNumber = (value: number | null) => (value === null || !Number.isFinite(value) ? null : 0)
const shownText = (value: string | null) => (value === null ? null : value === '' ? '' : '-')

export function figuresOf(card: TransferCard): TransferFigures {
  return {
    percent: card.percent,
    fraction: card.fraction,
    sizeLabel: card.sizeLabel,
    rate: card.rate,
    detailLabel: card.detailLabel,
    remaining: card.remaining,
    files: card.files.map((file) => file.fraction),
  }
}

export function splitView(view: View): SplitView {
  if (view.card.kind !== 'transfer') return { shape: view, figures: null }
  const card = view.card
  const figures = figuresOf(card)
  const shapeCard: TransferCard = {
    ...card,
    percent: shownNumber(card.percent),
    fraction: shownNumber(card.fraction),
    sizeLabel: shownText(card.sizeLabel) ?? '',
    rate: shownText(card.rate),
    detailLabel: shownText(card.detailLabel),
    remaining: shownText(card.remaining),
    files: card.files.map((file) => ({ ...file, fraction: shownNumber(file.fraction) })),
  }
  return { shape: { ...view, card: shapeCard }, figures }
}

/// Keeps the previous split's objects while they are equal, so that what renders them (the
/// frame, the figures' readers) is skipped.
export function keepEqual(previous: SplitView | null, next: SplitView): SplitView {
  if (!previous) return next
  const shape = sameJson(previous.shape, next.shape) ? previous.shape : next.shape
  const figures = sameJson(previous.figures, next.figures) ? previous.figures : next.figures
  return shape === previous.shape && figures === previous.figures ? previous : { shape, figures }
}

/// The figures shown now, and the elements that write them.
export interface FiguresSource {
  current: TransferFigures | null
  readonly writers: Set<() => void>
}

export function createFiguresSource(): FiguresSource {
  return { current: null, writers: new Set() }
}

/// Shows `figures` in every element that writes them, without a render.
export function writeFigures(source: FiguresSource, figures: TransferFigures | null): void {
  source.current = figures
  if (figures) for (const write of [...source.writers]) write()
}

const FiguresContext = createContext<FiguresSource | null>(null)

export const FiguresProvider = FiguresContext.Provider

/// Calls `write` with the shown figures after every render of the caller and whenever they
/// change without one; with null outside a provider (a card rendered on its own, whose figures
/// are its own).
export function useFiguresWriter(write: (figures: TransferFigures | null) => void): void {
  const source = useContext(FiguresContext)
  const latest = useRef(write)
  latest.current = write
  useLayoutEffect(() => {
    latest.current(source ? source.current : null)
  })
  useLayoutEffect(() => {
    if (!source) return
    const writer = () => latest.current(source.current)
    source.writers.add(writer)
    return () => {
      source.writers.delete(writer)
    }
  }, [source])
}

/// Sets an element's text, through its text node when it has one.
export function writeText(element: HTMLElement | null, text: string): void {
  if (!element) return
  const first = element.firstChild
  if (first && first === element.lastChild && first.nodeType === Node.TEXT_NODE) {
    if ((first as Text).data !== text) (first as Text).data = text
  } else if (element.textContent !== text) {
    element.textContent = text
  }
}

function writeAttribute(element: Element, name: string, value: string) {
  if (element.getAttribute(name) !== value) element.setAttribute(name, value)
}

/// Sets the values of a bar (src/components/ui.tsx, `Progress`) rendered for a known fraction to
/// `fraction`, as the bar renders them. An unknown fraction is part of the shape: left to it.
export function writeBar(bar: Element | null, fraction: number | null, percentOf: (f: number) => number): void {
  if (!bar || fraction === null || !Number.isFinite(fraction)) return
  const clamped = Math.min(1, Math.max(0, fraction))
  const value = String(percentOf(clamped))
  const state = value === '100' ? 'complete' : 'loading'
  writeAttribute(bar, 'aria-valuenow', value)
  writeAttribute(bar, 'aria-valuetext', `${value}%`)
  const fill = bar.firstElementChild as HTMLElement | null
  for (const element of fill ? [bar, fill] : [bar]) {
    writeAttribute(element, 'data-state', state)
    writeAttribute(element, 'data-value', value)
  }
  const width = `${clamped * 100}%`
  if (fill && fill.style.width !== width) fill.style.width = width
}
