// The development samples carry French texts, as the program sends them in French. A test that
// shows a sample in another language must show the program's texts in that language too: a
// German view from the program never holds French sentences beside the page's German labels.
// `inLanguage` turns every text of a sample that is a French catalog text, whole or with its
// arguments ("Valable jusqu’au 30 juin 2027", "65,3 Go"), into the same key's text in the
// asked language, with the arguments turned as well; invented texts (titles, names, paths,
// notes, instructions) stay as written, as the program passes them on unchanged.
import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import type { View } from '../src/view'

export type Catalogs = Record<string, Record<string, string>>

/// The program's four catalogs, whole (the page's own copy keeps only its labels).
export function readCatalogs(folder: string): Catalogs {
  const read = (locale: string) => JSON.parse(readFileSync(join(folder, `${locale}.json`), 'utf8'))
  return { fr: read('fr'), en: read('en'), es: read('es'), de: read('de') }
}

const SOURCE = 'fr'
// The language of the view and of the account card are set, not translated; the languages
// offered keep each its own name, whatever the language shown.
const NOT_TEXT = new Set(['locale', 'languages'])
const NUMBER_ARGS = new Set([
  'count', 'limit', 'day', 'year', 'percent', 'done', 'sent', 'total', 'value', 'seconds',
  'minutes', 'hours', 'status',
])
// Digits grouped by three (the French group separator is a narrow no-break space, a space
// once plain), with decimals after a comma.
const NUMBER = '[0-9]+(?: [0-9]{3})*(?:,[0-9]+)?'
const SPACE = /[ \u00a0\u202f]/g
const plain = (text: string) => text.replace(SPACE, ' ')
const escape = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')

interface Template {
  key: string
  pattern: RegExp
  names: string[]
  fixed: number
  // A template of placeholders and punctuation alone ("{kind} : {max}") would take any text of
  // that shape; it is used only when each of its arguments is itself a catalog text.
  letters: boolean
}

/// Arguments that are always one of a few catalog texts, by argument name.
const CLOSED_ARGS: Record<string, RegExp> = { month: /^month\./, unit: /^unit\.(gb|mb|kb|bytes)$/ }

export class SampleTranslator {
  private readonly whole = new Map<string, string>()
  private readonly templates: Template[] = []

  constructor(
    private readonly catalogs: Catalogs,
    private readonly locale: string,
  ) {
    // The program's texts only: the page translates its own ("ui.") labels itself.
    const source = Object.entries(catalogs[SOURCE]).filter(([key]) => !key.startsWith('ui.'))
    const closed = Object.fromEntries(
      Object.entries(CLOSED_ARGS).map(([name, keys]) => [
        name,
        source.filter(([key]) => keys.test(key)).map(([, text]) => escape(plain(text))).join('|'),
      ]),
    )
    for (const [key, text] of source) {
      const parts = plain(text).split(/\{([A-Za-z0-9_]+)\}/)
      if (parts.length === 1) {
        if (!this.whole.has(parts[0])) this.whole.set(parts[0], key)
        continue
      }
      const fixedParts = parts.filter((_, i) => i % 2 === 0)
      const names = parts.filter((_, i) => i % 2 === 1)
      const pattern = parts
        .map((part, i) => {
          if (i % 2 === 0) return escape(part)
          if (NUMBER_ARGS.has(part)) return `(${NUMBER})`
          if (part === 'size') return `(${NUMBER} (?:${closed.unit}))`
          if (closed[part]) return `(${closed[part]})`
          return '(.+?)'
        })
        .join('')
      this.templates.push({
        key,
        pattern: new RegExp(`^${pattern}$`, 'iu'),
        names,
        fixed: fixedParts.join('').length,
        letters: /\p{L}/u.test(fixedParts.join('')),
      })
    }
    // The most specific first: the longest fixed part.
    this.templates.sort((a, b) => b.fixed - a.fixed)
  }

  /// The text in the asked language, or the text unchanged when no French catalog text makes it.
  text(text: string): string {
    return this.known(text) ?? text
  }

  /// A copy of the view with every text turned, and the language set.
  view(view: View): View {
    const turn = (value: unknown, name: string): unknown => {
      if (NOT_TEXT.has(name)) return value
      if (typeof value === 'string') return this.text(value)
      if (Array.isArray(value)) return value.map((item) => turn(item, ''))
      if (value !== null && typeof value === 'object')
        return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, turn(item, key)]))
      return value
    }
    const turned = turn(view, '') as View
    turned.locale = this.locale as View['locale']
    if (turned.card.kind === 'account') turned.card.locale = this.locale as View['locale']
    return turned
  }

  private known(text: string): string | null {
    // A message of several lines (a refusal and its technical detail) is turned line by line.
    if (text.includes('\n')) {
      const lines = text.split('\n').map((line) => this.known(line))
      return lines.some((line) => line !== null) ? lines.map((line, i) => line ?? text.split('\n')[i]).join('\n') : null
    }
    const shown = plain(text)
    const key = this.whole.get(shown) ?? this.whole.get(lowerFirst(shown))
    if (key !== undefined) return sameCase(shown, this.catalogs[SOURCE][key], this.target(key))
    for (const template of this.templates) {
      const match = template.pattern.exec(shown)
      if (!match) continue
      const args: Record<string, string> = {}
      let allKnown = true
      template.names.forEach((name, i) => {
        const value = match[i + 1]
        if (NUMBER_ARGS.has(name)) {
          const group = this.target('format.group_separator')
          const decimal = this.target('format.decimal_separator')
          args[name] = value.replace(/[ ,]/g, (mark) => (mark === ' ' ? group : decimal))
          return
        }
        const turned = this.known(value)
        if (turned === null) allKnown = false
        args[name] = turned ?? value
      })
      if (!allKnown && !template.letters) continue
      // A French "one" text also serves 0; the other languages take "one" for 1 alone.
      const plural = /^(.*)\.(one|other)$/.exec(template.key)
      const key = plural && args.count !== undefined ? `${plural[1]}.${args.count === '1' ? 'one' : 'other'}` : template.key
      const filled = this.target(key).replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => args[name] ?? whole)
      return sameCase(shown, this.catalogs[SOURCE][template.key], filled)
    }
    // Done and total sizes, joined by the program.
    const sides = shown.split(' / ')
    if (sides.length > 1) {
      const turned = sides.map((side) => this.known(side))
      if (turned.every((side) => side !== null)) return turned.join(' / ')
    }
    return null
  }

  private target(key: string): string {
    return this.catalogs[this.locale]?.[key] ?? this.catalogs.en[key] ?? key
  }
}

const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1)
const startsLower = (text: string) => text.charAt(0) !== text.charAt(0).toUpperCase()
/// A catalog text that the program began with a capital ("Courts métrages", of "courts
/// métrages") keeps it in any language.
const sameCase = (shown: string, catalogText: string, text: string) =>
  startsLower(catalogText) && !startsLower(shown) ? text.charAt(0).toUpperCase() + text.slice(1) : text

/// The sample view in the asked language (the samples are French).
export function inLanguage(view: View, locale: View['locale'], catalogs: Catalogs): View {
  return locale === SOURCE ? structuredClone(view) : new SampleTranslator(catalogs, locale).view(view)
}
