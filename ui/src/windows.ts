// The account card's long lists arrive as windows: each holds at most WINDOW_ENTRIES
// consecutive entries of its whole list, and the page asks the program for the window that
// what it draws needs as the person scrolls. A list of a hundred thousand entries then costs
// the program, the hand-over and the page what a list of two hundred costs.
import type { AccountCard, AccountListName, ListWindow } from './view'

/// The most entries the program puts into one window.
export const WINDOW_ENTRIES = 200

/// Entries asked for before the first one drawn, so that a scroll back up finds entries
/// already there; the rest of the window lies ahead, where a scroll down goes.
export const WINDOW_LEAD = 50

/// What a list holds: its entries `from` to `from + length - 1` of `total`.
export interface Held {
  from: number
  length: number
  total: number
}

/// The window a list holds, from the card's windows; without them (an older program) the
/// array is the whole list. A total smaller than what the array holds is taken as the array's
/// end, so that every entry sent can be reached.
export function heldWindow(count: number, window: ListWindow | undefined): Held {
  if (!window) return { from: 0, length: count, total: count }
  const from = Number.isSafeInteger(window.from) && window.from > 0 ? window.from : 0
  const total = Number.isSafeInteger(window.total) ? Math.max(window.total, from + count) : from + count
  return { from, length: count, total }
}

/// The held window of one of the card's four long lists.
export function accountWindow(card: AccountCard, list: AccountListName): Held {
  return heldWindow(card[list].length, card.windows?.[list])
}

/// Whether the list holds every entry of the whole list.
export function holdsAll(held: Held): boolean {
  return held.from === 0 && held.length >= held.total
}

/// Whether the entries `first` to `last` (of the whole list) are all held.
export function covers(held: Held, first: number, last: number): boolean {
  return first >= held.from && last < held.from + held.length
}

/// A start the page asked for, and the start of the window held when it asked.
export interface Asked {
  from: number
  against: number
}

/// The start of the window to ask for, for the entries `first` to `last` drawn, or null when
/// nothing is to be asked: the window held covers them; or it starts where the page would
/// ask (the program has answered that start, and asking again would only repeat the answer);
/// or that start was asked already while the same window was held (the answer is on its way).
export function windowToAsk(held: Held, first: number, last: number, asked: Asked | null): number | null {
  if (held.total === 0 || first > last || covers(held, first, last)) return null
  const from = Math.max(0, first - WINDOW_LEAD)
  if (from === held.from) return null
  if (asked !== null && asked.from === from && asked.against === held.from) return null
  return from
}
