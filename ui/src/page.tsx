// What every component of the page reads: the shown view, the images matched to it, the
// translation of the page's own labels and the command table. The parts that change rarely
// (language, images, commands) have a context of their own, so that a part of the frame that
// takes its slice of the view as props renders again only when that slice or they change,
// not on every view of an upload.
import { createContext, useContext } from 'react'
import type { Commands } from './bridge'
import { translate, type TextArgs } from './i18n'
import type { Images, Locale, View } from './view'

export interface ShellValue {
  locale: Locale
  images: Images
  commands: Commands
  t: (key: string, args?: TextArgs) => string
}

export interface PageValue extends ShellValue {
  view: View
}

const ShellContext = createContext<ShellValue | null>(null)
const PageContext = createContext<PageValue | null>(null)

export const ShellProvider = ShellContext.Provider
export const PageProvider = PageContext.Provider

/// Everything, the view included: a reader renders again with every view.
export function usePage(): PageValue {
  const value = useContext(PageContext)
  if (!value) throw new Error('usePage outside the page')
  return value
}

/// The language, images and commands only: a reader renders again when one of them changes.
export function useShell(): ShellValue {
  const value = useContext(ShellContext)
  if (!value) throw new Error('useShell outside the page')
  return value
}

export function makeTranslator(view: View | null) {
  return translatorFor(view?.locale ?? 'en')
}

export function translatorFor(locale: Locale) {
  return (key: string, args?: TextArgs) => translate(locale, key, args)
}
