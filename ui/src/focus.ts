// Keeps the keyboard focus where the person continues when a view takes away the control they
// were using: a field disabled while the program works, a button replaced by another (Pause by
// Resume), a screen replaced by the next, a question (dialog) closed. Without it the focus
// falls to the document's body: a keyboard user starts again from the top, and a screen
// reader says nothing of what changed.
//
// The page remembers the control the person last focused or pressed (a press through the
// accessibility bus or a mouse click focuses nothing in the window's web view). After each
// view is committed, when nothing has the focus and that control is gone or disabled:
// - disabled but still there (the program is busy): wait; it takes the focus back when it is
//   enabled again;
// - gone: the control that took its place (same `data-focus-slot`), else, after a question,
//   the control that led to it, else the screen's first heading.
// A control outside the screen (the sidebar's account block) stays when the screen it opened
// replaces the last: the focus goes to the new screen's heading, as when a screen's own
// control is gone.
// Only a person's own action leads to a move: the page never takes the focus by itself.

export const FOCUS_SLOT = 'data-focus-slot'

const CONTROL = 'button, input, select, textarea, a[href], [tabindex]'
const DIALOG = '[role=alertdialog], [role=dialog]'

function usable(element: Element | null): element is HTMLElement {
  if (!(element instanceof HTMLElement) || !element.isConnected) return false
  if ((element as HTMLButtonElement).disabled || element.closest('[inert]')) return false
  // Not laid out: hidden, or inside a folded section.
  return element.getClientRects().length > 0
}

function focusLost(doc: Document): boolean {
  const active = doc.activeElement
  return !active || active === doc.body || active === doc.documentElement || !usable(active)
}

/// The first visible heading of the screen, made focusable by script only.
function screenHeading(root: ParentNode): HTMLElement | null {
  for (const selector of ['main h1', 'main h2']) {
    const heading = [...root.querySelectorAll<HTMLElement>(selector)].find((el) => el.getClientRects().length > 0)
    if (heading) {
      if (!heading.hasAttribute('tabindex')) heading.setAttribute('tabindex', '-1')
      return heading
    }
  }
  return null
}

/// The control in the same slot as the one that went, preferring one that can take the focus.
function successor(doc: Document, slot: string | null): HTMLElement | null {
  if (!slot) return null
  const candidates = [...doc.querySelectorAll<HTMLElement>(`[${FOCUS_SLOT}]`)].filter(
    (element) => element.getAttribute(FOCUS_SLOT) === slot,
  )
  return candidates.find(usable) ?? candidates[0] ?? null
}

export interface FocusKeeper {
  /// After a view is committed: moves the focus if the person's place was taken away, or,
  /// when the view shows another screen, away from the sidebar control that opened it.
  settle: (screenChanged?: boolean) => void
  stop: () => void
}

export function keepFocus(doc: Document = document): FocusKeeper {
  // The control the person is on, and the slot it fills.
  let anchor: HTMLElement | null = null
  let slot: string | null = null
  // The control outside any question that the person used last: where a closed question
  // returns them.
  let trigger: HTMLElement | null = null

  // Whether the anchor is a row of a long list, which leaves the document when scrolled away.
  let virtual = false
  // The control the person pressed last, until the view after it shows another screen.
  let pressed: HTMLElement | null = null

  const follow = (element: HTMLElement | null) => {
    anchor = element
    slot = element?.closest(`[${FOCUS_SLOT}]`)?.getAttribute(FOCUS_SLOT) ?? null
    virtual = element?.closest('[data-virtual-list]') != null
    if (element && !element.closest(DIALOG)) trigger = element
  }
  const onFocus = (event: FocusEvent) => {
    const target = event.target
    if (target instanceof HTMLElement && target !== doc.body) follow(target)
  }
  // A press that focuses nothing still says where the person is; a click on no control
  // (an empty spot) says they left it.
  const onClick = (event: MouseEvent) => {
    const target = event.target
    const active = doc.activeElement
    // A press made by no pointer while another control has the focus (Enter in a field
    // presses the form's button) leaves the person on that control.
    const elsewhere =
      target instanceof Node && active instanceof HTMLElement && active !== doc.body && !active.contains(target)
    if (elsewhere && event.detail === 0 && usable(active)) return
    follow(target instanceof Element ? (target.closest<HTMLElement>(CONTROL) ?? null) : null)
    pressed = anchor
  }
  // A field may have taken the focus as the page first appeared, before this began.
  if (doc.activeElement instanceof HTMLElement && doc.activeElement !== doc.body) follow(doc.activeElement)
  doc.addEventListener('focusin', onFocus, true)
  doc.addEventListener('click', onClick, true)

  const moveTo = (element: HTMLElement) => {
    element.focus()
    follow(element)
  }

  const settle = (screenChanged = false) => {
    const opener = screenChanged ? pressed : null
    if (screenChanged) pressed = null
    if (opener && opener === doc.activeElement && opener.closest('[data-sidebar]')) {
      const heading = screenHeading(doc)
      if (heading) moveTo(heading)
      return
    }
    if (!focusLost(doc)) {
      // Focused by the page itself (a field that takes the focus when it appears) as well.
      const active = doc.activeElement
      if (active instanceof HTMLElement && active !== anchor) follow(active)
      return
    }
    if (!anchor) return
    if (anchor.isConnected) {
      // Disabled while the program works: it takes the focus back once enabled.
      if (usable(anchor)) moveTo(anchor)
      return
    }
    // A row scrolled out of a long list: the person moved away by scrolling.
    if (virtual && doc.querySelector('[data-virtual-list]')) {
      anchor = null
      return
    }
    const replacement = successor(doc, slot)
    if (replacement) {
      // The control that took its place may still wait for the program.
      if (usable(replacement)) moveTo(replacement)
      else follow(replacement)
      return
    }
    const fromQuestion = trigger !== anchor
    const next = (fromQuestion && usable(trigger) ? trigger : null) ?? screenHeading(doc)
    if (next) moveTo(next)
    else anchor = null
  }

  return {
    settle,
    stop: () => {
      doc.removeEventListener('focusin', onFocus, true)
      doc.removeEventListener('click', onClick, true)
    },
  }
}

const TABBABLE = 'button, input, select, textarea, a[href], [tabindex]'

function tabbable(element: HTMLElement): boolean {
  return element.tabIndex >= 0 && usable(element) && !element.closest('[aria-hidden="true"]')
}

/// Keeps the Tab key going round the page's controls. Past the page's last control (or,
/// going back, its first) the window's web view hands the focus to the window itself, which
/// draws nothing and has no name: a keyboard user met an empty stop before the page's first
/// control came again. The page goes round by itself instead. A question (dialog) keeps the
/// focus within itself and is left to do so: it reads the key through React, which names the
/// web view's Shift+Tab (key "Unidentified", key code 9) Tab.
export function keepTabInPage(doc: Document = document): () => void {
  const onKeyDown = (event: KeyboardEvent) => {
    // The window's web view names Shift+Tab's key "Unidentified" (the toolkit's back-tab key);
    // its code is still Tab.
    const tab = event.key === 'Tab' || event.code === 'Tab'
    if (!tab || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return
    if (doc.querySelector(DIALOG)) return
    const controls = [...doc.querySelectorAll<HTMLElement>(TABBABLE)].filter(tabbable)
    if (controls.length === 0) return
    const [first, last] = [controls[0], controls[controls.length - 1]]
    const active = doc.activeElement
    const next = event.shiftKey ? (active === first ? last : null) : active === last ? first : null
    if (!next) return
    event.preventDefault()
    next.focus()
  }
  doc.addEventListener('keydown', onKeyDown)
  return () => doc.removeEventListener('keydown', onKeyDown)
}
