import { describe, expect, it, vi } from 'vitest'
import type { Handler, ShellInterface } from '../src/bridge'
import { matchImages, startProtocol, thumbnailFor } from '../src/protocol'
import { sampleNamed } from '../src/samples'
import type { Artwork, Images, View } from '../src/view'
import { deferred, type Deferred } from './deferred'


/// A shell whose listen and invoke answers the test releases by hand.
function fakeShell() {
  const handlers = new Map<string, Handler>()
  const listens = new Map<string, Deferred<() => void>>()
  const answers = new Map<string, Deferred<unknown>>()
  const stopped: string[] = []
  const invoked: string[] = []
  const shell: ShellInterface = {
    listen(event, handler) {
      handlers.set(event, handler)
      const d = deferred<() => void>()
      listens.set(event, d)
      return d.promise
    },
    unlisten: vi.fn(),
    invoke(command) {
      invoked.push(command)
      const d = deferred<unknown>()
      answers.set(command, d)
      return d.promise
    },
  }
  const listenAll = async () => {
    for (const [event, d] of listens) d.resolve(() => stopped.push(event))
    await flush()
  }
  const emit = async (event: string, payload: unknown) => {
    handlers.get(event)!(payload)
    await flush()
  }
  const answer = async (command: string, value: unknown) => {
    answers.get(command)!.resolve(value)
    await flush()
  }
  const fail = async (command: string) => {
    answers.get(command)!.reject(new Error('Command failed'))
    await flush()
  }
  return { shell, listenAll, emit, answer, fail, stopped, invoked }
}

const flush = () => new Promise((done) => setTimeout(done, 0))

const listView = sampleNamed('list').view
const view = (generation: number, title = 'Envois'): View => ({
  ...listView,
  artworkGeneration: generation,
  texts: { ...listView.texts, title },
})
const artwork = (generation: number): Artwork => ({
  generation,
  logo: 'data:image/png;base64,bG9nbw==',
  poster: 'data:image/png;base64,cG9zdGVy',
  distributorLogo: 'data:image/png;base64,ZGlzdA==',
  thumbnails: [{ key: 'poster-1', image: 'data:image/png;base64,dGh1bWI=' }],
})

function run() {
  const fake = fakeShell()
  const shown: { view: View; images: Images }[] = []
  const stop = startProtocol(fake.shell, (v, images) => shown.push({ view: v, images }))
  return { ...fake, shown, stop, last: () => shown[shown.length - 1] }
}

describe('start-up protocol', () => {
  it('asks for the artwork and the view once, as soon as both listeners were asked for', async () => {
    const fake = fakeShell()
    const calls: string[] = []
    const shell: ShellInterface = {
      ...fake.shell,
      listen: (event, handler) => {
        calls.push(`listen ${event}`)
        return fake.shell.listen(event, handler)
      },
      invoke: (command) => {
        calls.push(`invoke ${command}`)
        return fake.shell.invoke(command)
      },
    }
    const shown: View[] = []
    startProtocol(shell, (v) => shown.push(v))
    // Sent within the call, without waiting for the listeners' promises.
    expect(calls).toEqual(['listen artwork', 'listen view', 'invoke artwork', 'invoke view'])
    // An event before the listeners' promises have settled is shown, and beats the answer.
    await fake.emit('view', view(1, 'from the event'))
    await fake.answer('view', view(1, 'from the answer'))
    await fake.listenAll()
    expect(shown.map((v) => v.texts.title)).toEqual(['from the event'])
    expect(calls).toHaveLength(4)
  })

  it('ignores a view answer that comes after a view event', async () => {
    const p = run()
    await p.listenAll()
    await p.emit('view', view(1, 'from the event'))
    await p.answer('view', view(1, 'from the answer'))
    expect(p.shown.map((s) => s.view.texts.title)).toEqual(['from the event'])
  })

  it('lets a later event replace a view that came as an answer', async () => {
    const p = run()
    await p.listenAll()
    await p.answer('view', view(1, 'from the answer'))
    await p.emit('view', view(1, 'from the event'))
    expect(p.shown.map((s) => s.view.texts.title)).toEqual(['from the answer', 'from the event'])
  })

  it('ignores an artwork answer after an artwork event, and holds artwork until the first view', async () => {
    const p = run()
    await p.listenAll()
    await p.emit('artwork', artwork(3))
    await p.answer('artwork', artwork(4))
    expect(p.shown).toEqual([])
    await p.answer('view', view(3))
    expect(p.last().images.logo).toBe(artwork(3).logo)
    expect(p.last().images.poster).toBe(artwork(3).poster)
  })

  it('shows only thumbnails of an artwork of another generation, and everything once it matches', async () => {
    const p = run()
    await p.listenAll()
    await p.emit('artwork', artwork(1))
    await p.emit('view', view(2))
    expect(p.last().images).toEqual({ logo: null, poster: null, distributorLogo: null, thumbnails: artwork(1).thumbnails })
    await p.emit('artwork', artwork(2))
    expect(p.last().images.distributorLogo).toBe(artwork(2).distributorLogo)
    // A view that moves on hides the images of the old generation at once.
    await p.emit('view', view(3))
    expect(p.last().images.logo).toBeNull()
  })

  it('changes nothing when a command fails', async () => {
    const p = run()
    await p.listenAll()
    await p.fail('view')
    await p.fail('artwork')
    expect(p.shown).toEqual([])
    await p.emit('view', view(1))
    expect(p.shown).toHaveLength(1)
  })

  it('stops both listeners at tear-down, and at once when torn down before they were in place', async () => {
    const early = run()
    early.stop()
    await early.listenAll()
    expect(early.stopped.sort()).toEqual(['artwork', 'view'])
    await early.answer('view', view(1, 'after tear-down'))
    expect(early.shown).toEqual([])

    const late = run()
    await late.listenAll()
    await late.answer('view', view(1))
    late.stop()
    expect(late.stopped.sort()).toEqual(['artwork', 'view'])
    await late.emit('view', view(1, 'after tear-down'))
    expect(late.shown).toHaveLength(1)
  })
})

describe('a shell whose calls throw', () => {
  it('changes nothing and still shows the events that come', async () => {
    const handlers = new Map<string, Handler>()
    const shell: ShellInterface = {
      listen: (event, handler) => {
        handlers.set(event, handler)
        return Promise.resolve(() => undefined)
      },
      unlisten: () => undefined,
      invoke: () => {
        throw new Error('no bridge')
      },
    }
    const shown: View[] = []
    startProtocol(shell, (v) => shown.push(v))
    await flush()
    expect(shown).toEqual([])
    handlers.get('view')!(view(1, 'from the event'))
    expect(shown.map((v) => v.texts.title)).toEqual(['from the event'])
  })
})

describe('images of a view', () => {
  it('uses nothing without artwork', () => {
    expect(matchImages(view(1), null)).toEqual({ logo: null, poster: null, distributorLogo: null, thumbnails: [] })
  })

  it.each([
    { key: null, image: null },
    { key: 'twice', image: 'first' },
    { key: 'missing', image: null },
  ])('finds the thumbnail of poster key $key', ({ key, image }) => {
    const images: Images = {
      logo: null,
      poster: null,
      distributorLogo: null,
      thumbnails: [
        { key: 'twice', image: 'first' },
        { key: 'twice', image: 'second' },
      ],
    }
    expect(thumbnailFor(images, key)).toBe(image)
  })
})
