// What every component of the page reads: the shown view, the images matched to it, the
// translation of the page's own labels and the command table.
import { createContext, useContext } from 'react'
import type { Commands } from './bridge'
import { translate, type TextArgs } from './i18n'
import type { Images, View } from './view'

export interface PageValue {
  view: View
  images: Images
  commands: Commands
  t: (key: string, args?: TextArgs) => string
}

const PageContext = createContext<PageValue | null>(null)

export const PageProvider = PageContext.Provider

export function usePage(): PageValue {
  const value = useContext(PageContext)
  if (!value) throw new Error('usePage outside the page')
  return value
}

export function makeTranslator(view: View | null) {
  const locale = view?.locale ?? 'en'
  return (key: string, args?: TextArgs) => translate(locale, key, args)
}
