import { describe, expect, it } from 'vitest'
import { SPLIT_MARK, splitAround, translate, type TextArgs } from '../src/i18n'

const tables = {
  en: { 'ui.a': 'Hello {name}', 'ui.b': 'Only English', 'ui.c': '{count} of {total} files' },
  de: { 'ui.a': 'Hallo {name}' },
  fr: { 'ui.a': 'Bonjour {name}', 'ui.split': 'Code envoyé à {email}.' },
}

describe('translation of the page labels', () => {
  it.each([
    { locale: 'de', key: 'ui.a', args: { name: 'Ana' }, text: 'Hallo Ana' },
    { locale: 'de', key: 'ui.b', args: {}, text: 'Only English' },
    { locale: 'de', key: 'ui.none', args: {}, text: 'ui.none' },
    { locale: undefined, key: 'ui.a', args: { name: 'Ana' }, text: 'Hello Ana' },
    { locale: 'xx', key: 'ui.a', args: { name: 'Ana' }, text: 'Hello Ana' },
    { locale: 'fr', key: 'ui.a', args: {}, text: 'Bonjour {name}' },
    { locale: 'en', key: 'ui.c', args: { count: 3, total: 7 }, text: '3 of 7 files' },
    { locale: 'en', key: 'ui.a', args: { name: '{name}' }, text: 'Hello {name}' },
  ])('$locale $key', ({ locale, key, args, text }) => {
    expect(translate(locale, key, args as TextArgs, tables)).toBe(text)
  })

  it('cuts a sentence around a placeholder', () => {
    expect(splitAround('fr', 'ui.split', 'email', tables)).toEqual(['Code envoyé à ', '.'])
    expect(splitAround('fr', 'ui.a', 'email', tables)).toEqual(['Bonjour {name}', ''])
    expect(SPLIT_MARK).toBe('\u0000')
  })

  it('reads the program’s catalogs', () => {
    expect(translate('de', 'ui.list.refresh')).toBe('Aktualisieren')
    expect(translate('fr', 'format.percent', { value: 42 })).toBe('42 %')
    expect(translate('en', 'ui.sign_in.code_sent', { email: 'a@b.c' })).toContain('a@b.c')
    const [before, after] = splitAround('es', 'ui.sign_in.code_sent', 'email')
    expect(before.length + after.length).toBeGreaterThan(0)
    expect(before + after).not.toContain('{email}')
    // Only the page's own labels are kept in the script; the rest comes translated.
    expect(translate('fr', 'list.title')).toBe('list.title')
  })
})
