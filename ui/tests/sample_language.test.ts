import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { SAMPLE_NAMES, sampleNamed } from '../src/samples'
import type { AccountCard, AuthorizationCard, RefusedCard, TransferCard, View } from '../src/view'
import { SampleTranslator, inLanguage, readCatalogs } from './sample_language'

const catalogs = readCatalogs(join(__dirname, '../../desktop/core/catalogs'))
const LOCALES = ['en', 'es', 'de'] as const

/// Every text of a view, by where it is.
function texts(value: unknown, path = '$'): [string, string][] {
  if (typeof value === 'string') return [[path, value]]
  if (Array.isArray(value)) return value.flatMap((item, i) => texts(item, `${path}[${i}]`))
  if (value !== null && typeof value === 'object')
    return Object.entries(value).flatMap(([key, item]) => texts(item, `${path}.${key}`))
  return []
}

describe('samples in another language', () => {
  it.each(LOCALES)('%s: no text of any sample is left that a French catalog text makes', (locale) => {
    const french = new SampleTranslator(catalogs, locale)
    const left = SAMPLE_NAMES.flatMap((name) =>
      texts(inLanguage(sampleNamed(name).view, locale, catalogs))
        .filter(([path, text]) => !/\.(languages|locale)\b|\.id$|Key$|\.key$/.test(path) && french.text(text) !== text)
        .map(([path, text]) => `${name} ${path}: ${text}`),
    )
    expect(left).toEqual([])
  })

  const list = sampleNamed('listAuthorizations').view
  const cases: { name: string; locale: View['locale']; view: View; read: (view: View) => string; text: string }[] = [
    { name: 'a whole text', locale: 'de', view: list, read: (v) => v.texts.back, text: 'Zurück zur Liste' },
    {
      name: 'a date inside a text',
      locale: 'en',
      view: list,
      read: (v) => v.authorizations[0].expires!,
      text: 'Valid until June 30, 2027',
    },
    {
      name: 'the French "one" form of 0 is "other" elsewhere',
      locale: 'en',
      view: sampleNamed('authorizationExhausted').view,
      read: (v) => (v.card as AuthorizationCard).authorization.quota,
      text: '0 DCPs remaining out of 5',
    },
    {
      name: 'a kind with its size, capitalised as shown',
      locale: 'es',
      view: list,
      read: (v) => v.authorizations[0].dcpKind!,
      text: 'Largometrajes: 500 GB máx.',
    },
    {
      name: 'decimal sizes and a rate',
      locale: 'en',
      view: sampleNamed('transfer').view,
      read: (v) => `${(v.card as TransferCard).sizeLabel} at ${(v.card as TransferCard).rate}`,
      text: '65.3 GB / 155.1 GB at 38.4 MB/s',
    },
    {
      name: 'a refusal and its technical line',
      locale: 'de',
      view: sampleNamed('refusedArrival').view,
      read: (v) => (v.card as RefusedCard).message,
      text:
        'Eine Datei wurde bei der Übertragung verändert. Ihre Quelle war unversehrt: Senden Sie das DCP erneut.\n' +
        'Datei LesHeuresClaires_FTR_j2c_r01.mxf: SHA-1 3f7a…e21c statt 9b04…71d2',
    },
    {
      name: 'invented texts stay as written',
      locale: 'de',
      view: sampleNamed('transfer').view,
      read: (v) => `${v.film!.title} | ${v.film!.instructions}`,
      text: 'Les Heures Claires | DCP attendu avant le 12 mars.\nMerci de joindre les sous-titres anglais.',
    },
    {
      name: 'the languages offered keep their own names',
      locale: 'es',
      view: sampleNamed('account').view,
      read: (v) => `${(v.card as AccountCard).locale} ${(v.card as AccountCard).languages.map((l) => l.name).join(' ')}`,
      text: 'es Français English Español Deutsch',
    },
  ]

  it.each(cases)('$locale: $name', ({ locale, view, read, text }) => {
    const turned = inLanguage(view, locale, catalogs)
    expect(turned.locale).toBe(locale)
    expect(read(turned)).toBe(text)
  })
})
