// During an upload the page receives several Views a second, and most of them change nothing
// but the transfer card's figures: the percent, the sizes, the rate, the detail line, the time
// remaining and the bars' fractions. Rendering the whole frame for each of them (the frame, the
// card, their comparisons) cost the window's web process about as much script as the rest of
// the View's frame. So the View is split in two: its shape (the View with those figures
// reduced to whether they are shown), kept as one object while equal, which the frame renders;
// and the figures themselves, which a context hands to the few elements that show them.
import { createContext, useContext } from 'react'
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
const shownNumber = (value: number | null) => (value === null ? null : 0)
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

const FiguresContext = createContext<TransferFigures | null>(null)

export const FiguresProvider = FiguresContext.Provider

/// The shown transfer card's figures, or null outside the page's frame (a card rendered on its
/// own, whose figures are its own).
export function useTransferFigures(): TransferFigures | null {
  return useContext(FiguresContext)
}
