// The page's own labels, translated with the shown view's locale from the program's four
// catalogs (the same files, read at build time). Every other text arrives translated.
import de from '../../desktop/core/catalogs/de.json'
import en from '../../desktop/core/catalogs/en.json'
import es from '../../desktop/core/catalogs/es.json'
import fr from '../../desktop/core/catalogs/fr.json'

type Catalog = Record<string, string>

const catalogs: Record<string, Catalog> = { fr, en, es, de }

export type TextArgs = Record<string, string | number>

/// Stands in for an argument when a sentence must be cut around an element; it never
/// occurs in a text.
export const SPLIT_MARK = '\u0000'

/// The locale's text for the key, else the English one, else the key itself, with each
/// "{name}" replaced by its argument; a placeholder without argument stays as written.
export function translate(
  locale: string | undefined,
  key: string,
  args: TextArgs = {},
  tables: Record<string, Catalog> = catalogs,
): string {
  const own = tables[locale ?? 'en']
  const text = own?.[key] ?? tables.en?.[key] ?? key
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(args, name) ? String(args[name]) : whole,
  )
}

/// The text before and after the named placeholder, for a sentence that holds an element.
export function splitAround(
  locale: string | undefined,
  key: string,
  name: string,
  tables: Record<string, Catalog> = catalogs,
): [string, string] {
  const text = translate(locale, key, { [name]: SPLIT_MARK }, tables)
  const at = text.indexOf(SPLIT_MARK)
  if (at < 0) return [text, '']
  return [text.slice(0, at), text.slice(at + SPLIT_MARK.length)]
}
