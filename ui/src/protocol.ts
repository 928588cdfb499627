// Start-up in the shell: listen to "artwork" and "view", then at once ask for both. An event
// always beats a command answer, whichever arrives first, so the shown state does not
// depend on the order in which answers and events come in.
import { makeInvoke, type Handler, type ShellInterface, type Unlisten } from './bridge'
import { NO_IMAGES, type Artwork, type Images, type View } from './view'

/// The images to show with a view: everything of a matching generation, only the list
/// thumbnails of any other one.
export function matchImages(view: View, artwork: Artwork | null): Images {
  if (!artwork) return NO_IMAGES
  if (artwork.generation === view.artworkGeneration) {
    return {
      logo: artwork.logo,
      poster: artwork.poster,
      distributorLogo: artwork.distributorLogo,
      thumbnails: artwork.thumbnails,
    }
  }
  return { logo: null, poster: null, distributorLogo: null, thumbnails: artwork.thumbnails }
}

/// The image of the first thumbnail with the row's poster key.
export function thumbnailFor(images: Images, posterKey: string | null): string | null {
  if (posterKey === null) return null
  return images.thumbnails.find((t) => t.key === posterKey)?.image ?? null
}

export type Publish = (view: View, images: Images) => void

/// Runs the protocol until the returned tear-down is called.
export function startProtocol(shell: ShellInterface, publish: Publish): () => void {
  let alive = true
  let view: View | null = null
  let artwork: Artwork | null = null
  let viewEventSeen = false
  let artworkEventSeen = false
  let stops: Unlisten[] = []
  const invoke = makeInvoke(shell)
  const listen = (event: string, handler: Handler): Promise<Unlisten> => {
    try {
      return shell.listen(event, handler)
    } catch (error) {
      return Promise.reject(error)
    }
  }

  const show = () => {
    if (alive && view) publish(view, matchImages(view, artwork))
  }
  const onArtwork: Handler = (payload) => {
    artworkEventSeen = true
    artwork = payload as Artwork
    show()
  }
  const onView: Handler = (payload) => {
    viewEventSeen = true
    view = payload as View
    show()
  }
  const stopAll = (list: Unlisten[]) => {
    for (const stop of list) {
      try {
        stop()
      } catch {
        // a listener that cannot be stopped is gone with the page anyway
      }
    }
  }

  // The shell puts a listener in place when `listen` is called (its promise only hands over
  // the way to stop it), so the commands can follow at once: called from the page's first
  // module, they leave while the rest of the script is still being evaluated, and the program
  // answers meanwhile. Waiting for the promises would hold them until the whole script had run.
  const listening = Promise.all([listen('artwork', onArtwork), listen('view', onView)])
  invoke('artwork').then(
    (answer) => {
      if (artworkEventSeen || answer == null) return
      artwork = answer as Artwork
      show()
    },
    () => undefined,
  )
  invoke('view').then(
    (answer) => {
      if (viewEventSeen || answer == null) return
      view = answer as View
      show()
    },
    () => undefined,
  )
  listening.then(
    (list) => {
      if (alive) stops = list
      else stopAll(list)
    },
    () => undefined,
  )

  return () => {
    alive = false
    stopAll(stops)
    stops = []
  }
}
