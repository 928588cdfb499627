import { describe, expect, it } from 'vitest'
import { glueSeparators, splitLastLetter } from '../src/components/ui'

describe('separators kept off the start of a line', () => {
  it.each([
    { text: 'Les Heures Claires', split: ['Les Heures Claire', 's'] },
    { text: 'Café', split: ['Caf', 'é'] },
    // A letter with a combining accent, a flag and an emoji with a skin tone are one letter each.
    { text: 'Cafe\u0301', split: ['Caf', 'e\u0301'] },
    { text: 'Nord 🇫🇷', split: ['Nord ', '🇫🇷'] },
    { text: 'x👍🏽', split: ['x', '👍🏽'] },
    { text: 'W', split: ['', 'W'] },
    // Plain ASCII letters that still make one letter with their neighbour: a line end, and a
    // prefix mark before a letter.
    { text: 'ab\r\n', split: ['ab', '\r\n'] },
    { text: 'x\u0600a', split: ['x', '\u0600a'] },
    { text: 'invited.7@cinema.example', split: ['invited.7@cinema.exampl', 'e'] },
    { text: '', split: ['', ''] },
  ])('cuts the last letter of $text', ({ text, split }) => {
    expect(splitLastLetter(text)).toEqual(split)
    expect(splitLastLetter(text).join('')).toBe(text)
  })

  it.each([
    { text: '4 sur 7 fichiers · 65,3 Go sur 155,1 Go', glued: '4 sur 7 fichiers\u00a0· 65,3 Go sur 155,1 Go' },
    { text: 'a · b · c', glued: 'a\u00a0· b\u00a0· c' },
    // Only a separator between words: a dot that starts or ends a text is left as it is.
    { text: '· a', glued: '· a' },
    { text: 'a·b', glued: 'a·b' },
  ])('glues the separators of "$text" to the word before them', ({ text, glued }) => {
    expect(glueSeparators(text)).toBe(glued)
  })
})
