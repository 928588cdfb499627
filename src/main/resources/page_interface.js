// The page's one way to reach the program, installed before any page script runs.
// invoke(command, args) sends a command and resolves with its JSON answer (null when it has
// none) or rejects with an Error; listen(event, handler) resolves to a function that stops
// listening; unlisten(event, handler) stops every listening of that handler to that event.
// The program delivers events by calling __deliver(event, text, number, base, held, pieces),
// with the payload as JSON text: parsing it here costs far less than compiling it as script
// source, and every listener of one delivery receives the same parsed value. A View that
// follows another arrives as its changes against that one, and is built back here before any
// listener sees it. A long one's new elements come before it, in numbered pieces (__piece),
// one per frame.
(() => {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.reelhaul;
  const listeners = new Map();

  const asError = (reason) => (reason instanceof Error ? reason : new Error(String(reason)));

  const invoke = (command, args) => {
    if (typeof command !== "string") return Promise.reject(new Error("command must be a string"));
    if (!channel) return Promise.reject(new Error("the program is not reachable"));
    let plain;
    try {
      // Only plain JSON reaches the program: a function or a cycle inside the message would
      // leave the answer pending for ever.
      plain = JSON.parse(JSON.stringify(args === undefined || args === null ? {} : args));
    } catch (error) {
      return Promise.reject(asError(error));
    }
    // Whatever was delivered before the answer reaches the listeners before the answer does.
    return channel.postMessage({ command, args: plain }).then(
      (answer) => {
        handOn();
        return answer === undefined ? null : answer;
      },
      (reason) => {
        handOn();
        throw asError(reason);
      });
  };

  const remove = (event, keep) => {
    const list = listeners.get(event);
    if (!list) return;
    const kept = list.filter(keep);
    if (kept.length) listeners.set(event, kept); else listeners.delete(event);
  };

  const listen = (event, handler) => {
    if (typeof handler !== "function") return Promise.reject(new Error("handler must be a function"));
    const token = (payload) => handler(payload);
    token.handler = handler;
    listeners.set(event, [...(listeners.get(event) || []), token]);
    let active = true;
    return Promise.resolve(() => {
      if (!active) return;
      active = false;
      remove(event, (h) => h !== token);
    });
  };

  const emit = (event, payload) => {
    const list = listeners.get(event);
    if (!list) return;
    for (const h of [...list]) {
      try {
        h(payload);
      } catch (error) {
        console.error(error);
      }
    }
  };

  // A payload this long, whole or as changes (a long list's first View, whose rows are all
  // new), is parsed in the task that delivers it but handed to the listeners in a later one,
  // after a frame: parsing it and rendering what it shows in one task would hold the window's
  // painting for both. Until then the page shows what it showed, and every delivery that
  // follows waits behind it, of each event only its newest payload, in the order of their
  // deliveries. A command's answer hands them on first, so no answer overtakes what was
  // delivered before it.
  const LONG_PAYLOAD = 256 * 1024;
  const waiting = new Map();
  // Which hand-on is asked for (0: none); one asked before a command's answer handed the
  // waiting payloads on does not hand on those delivered after it before their own frame.
  let handOnAsked = 0;
  let handOnAsks = 0;

  const handOn = () => {
    handOnAsked = 0;
    const due = [...waiting];
    waiting.clear();
    for (const [event, payload] of due) emit(event, payload);
  };

  // The next task after the next frame; a page that is not drawn has no frames, so a timer
  // hands on all the same.
  const afterFrame = (then) => {
    let done = false;
    const once = () => {
      if (done) return;
      done = true;
      then();
    };
    if (typeof window.requestAnimationFrame === "function") {
      window.requestAnimationFrame(() => setTimeout(once, 0));
    }
    setTimeout(once, 100);
  };

  const handOnLater = () => {
    if (handOnAsked) return;
    const ask = ++handOnAsks;
    handOnAsked = ask;
    afterFrame(() => {
      if (handOnAsked === ask) handOn();
    });
  };

  const emitInOrder = (event, payload, long) => {
    if (!long && waiting.size === 0) {
      emit(event, payload);
      return;
    }
    waiting.delete(event);
    waiting.set(event, payload);
    handOnLater();
  };

  // The last payload delivered of each event: its text (null when it came as changes), its
  // parsed value and its number. The same text again would show the same, so it is neither
  // parsed nor handed on (a long list's View costs the page far more to parse than to compare).
  const last = new Map();

  // The elements of long payloads handed over in pieces before their changes, by event: the
  // hand-over they belong to, the pieces' elements and their length in text, and whether a
  // piece came that does not fit (lost, doubled, out of place or not JSON).
  const held = new Map();

  // `text` holds elements of hand-over `id` of `event`, as the inside of a JSON array; it is
  // piece `index` of that hand-over, counted from 0. Pieces of a new hand-over replace those of
  // the one before, which no payload will take any more. The answer comes once a frame has
  // been drawn, and the program hands the next piece over then.
  const piece = (event, text, id, index) => {
    let entry = held.get(event);
    if (!entry || entry.id !== id) {
      entry = { id, pieces: [], length: 0, broken: false };
      held.set(event, entry);
    }
    if (index !== entry.pieces.length) entry.broken = true;
    if (!entry.broken) {
      try {
        entry.pieces.push(JSON.parse("[" + text + "]"));
        entry.length += text.length;
      } catch (error) {
        console.error(error);
        entry.broken = true;
      }
    }
    return new Promise((resolve) => afterFrame(() => resolve(true)));
  };

  // Takes the held elements of `event` that its payload names (hand-over `id` of `count`
  // pieces; none when `id` is 0), to be taken in order by the changes' held operations. Throws
  // unless exactly those pieces came, each once and in their order: changes built on anything
  // else would show a View the program never made, and every View after it would build on it.
  const takeHeld = (event, id, count) => {
    const entry = held.get(event);
    held.delete(event);
    if (id === 0) return null;
    if (!entry || entry.id !== id || entry.broken || entry.pieces.length !== count) {
      throw new Error("the held pieces did not all come, once each and in order");
    }
    return { elements: [].concat(...entry.pieces), next: 0, length: entry.length };
  };

  // The list that `ops` build from `from` (see applyChanges), or throws. The usual change of a
  // long list replaces a row or two where they stand and takes the rest where it was: such a
  // list is copied natively and the new elements written in. A list whose elements moved is
  // built element by element. The loops are kept out of applyChanges, so that the compiler
  // that optimises what runs often compiles these few lines, not the whole function, and a
  // long account's View every few seconds does not send it back to compile them again.
  const buildList = (from, ops, key, pool) => {
    let length = 0;
    let inPlace = true;
    let taking = pool ? pool.next : 0;
    for (const op of ops) {
      if (Array.isArray(op)) {
        const [at, count] = op;
        if (op.length !== 2 || !Number.isInteger(at) || !Number.isInteger(count) || at < 0 ||
            count < 0 || at + count > from.length) {
          throw new Error("elements outside the list: " + key);
        }
        if (at !== length) inPlace = false;
        length += count;
      } else if (op !== null && typeof op === "object" && Array.isArray(op.add)) {
        length += op.add.length;
      } else if (op !== null && typeof op === "object" && Number.isInteger(op.held) && op.held > 0 &&
                 pool && taking + op.held <= pool.elements.length) {
        length += op.held;
        taking += op.held;
      } else {
        throw new Error("unknown change of " + key);
      }
    }
    // The elements an operation appends: its own, or the next held ones.
    const added = (op) => {
      if (op.add) return op.add;
      const elements = pool.elements.slice(pool.next, pool.next + op.held);
      pool.next += op.held;
      return elements;
    };
    if (inPlace) {
      const list = from.slice(0, Math.min(length, from.length));
      let at = 0;
      for (const op of ops) {
        if (Array.isArray(op)) at += op[1];
        else at = writeAt(list, at, added(op));
      }
      return list;
    }
    const list = [];
    for (const op of ops) {
      if (Array.isArray(op)) copyRange(list, from, op[0], op[1]);
      else writeAt(list, list.length, added(op));
    }
    return list;
  };
  // Writes `elements` into `list` from index `at` (at most its length), and says where they end.
  const writeAt = (list, at, elements) => {
    for (let i = 0; i < elements.length; i++) list[at + i] = elements[i];
    return at + elements.length;
  };
  const copyRange = (list, from, at, count) => {
    for (let i = at; i < at + count; i++) list.push(from[i]);
  };

  // The value that `changes` describe against `base` (the previous payload, or null for
  // changes against nothing): {"view": V, "lists": L}, where each list of V named in L (by its
  // path, "card.members" for one inside a member) is
  // rebuilt from its operations: [from, count] takes count elements of base's array from index
  // from, {"add": [...]} appends new ones, {"held": n} the next n of `pool` (held elements
  // handed over before). Elements taken keep their identity, so what renders them can skip
  // them. Throws when the changes do not fit the base or leave held elements over.
  const applyChanges = (base, changes, pool) => {
    const isObject = (v) => typeof v === "object" && v !== null && !Array.isArray(v);
    if ((base !== null && !isObject(base)) || !isObject(changes) || !isObject(changes.view) ||
        !isObject(changes.lists)) {
      throw new Error("changes without a view");
    }
    const value = changes.view;
    // A list is named by its path: "transfers", or "card.members" for a list inside a member.
    const holderOf = (object, path) =>
      path.reduce((at, name) => (isObject(at) ? at[name] : undefined), object);
    for (const key of Object.keys(changes.lists)) {
      const path = key.split(".");
      const name = path.pop();
      const holder = holderOf(value, path);
      // A list the payload before did not have is built from new elements alone.
      const before = base === null ? null : holderOf(base, path);
      const from = isObject(before) && Array.isArray(before[name]) ? before[name] : [];
      const ops = changes.lists[key];
      if (!isObject(holder) || !Array.isArray(ops) || holder[name] !== null) {
        throw new Error("changes of a list that is not there: " + key);
      }
      // A list taken whole is the same list: kept as it is, it costs no copy of a long
      // account's rows, and what renders it sees that nothing changed.
      const [only] = ops;
      if (ops.length === 1 && Array.isArray(only) && only.length === 2 && only[0] === 0 &&
          only[1] === from.length) {
        holder[name] = from;
        continue;
      }
      holder[name] = buildList(from, ops, key, pool);
    }
    if (pool && pool.next !== pool.elements.length) throw new Error("held elements left over");
    return value;
  };

  // `number` places the payload in its event's run (0: none); `base`, when not negative, says
  // that `text` holds the changes against payload `base`, and AGAINST_NOTHING that it holds a
  // whole payload as changes against nothing (its elements held). `heldId`, when not 0, names
  // the hand-over of `pieces` pieces that came before it with its held elements. Answers false
  // when those changes cannot be applied (this page does not hold `base`, or not the held
  // elements): the program then sends the payload whole.
  const AGAINST_NOTHING = -2;
  const deliver = (event, text, number, base, heldId, pieces) => {
    const previous = last.get(event);
    const based = typeof base === "number" && base >= 0;
    if (based || base === AGAINST_NOTHING) {
      if (based && (!previous || previous.number !== base)) {
        held.delete(event);
        return false;
      }
      if (!based && !listeners.has(event)) {
        held.delete(event);
        return true;
      }
      let value;
      let length = text.length;
      try {
        const id = Number.isInteger(heldId) && heldId > 0 ? heldId : 0;
        const pool = takeHeld(event, id, pieces);
        if (pool) length += pool.length;
        value = applyChanges(based ? previous.value : null, JSON.parse(text), pool);
      } catch (error) {
        console.error(error);
        last.delete(event);
        return false;
      }
      last.set(event, { text: null, value, number });
      emitInOrder(event, value, length >= LONG_PAYLOAD);
      return true;
    }
    held.delete(event);
    if (!listeners.has(event)) return true;
    if (previous && previous.text === text) {
      previous.number = number;
      return true;
    }
    let value;
    try {
      value = JSON.parse(text);
    } catch (error) {
      console.error(error);
      last.delete(event);
      return true;
    }
    last.set(event, { text, value, number });
    emitInOrder(event, value, text.length >= LONG_PAYLOAD);
    return true;
  };

  Object.defineProperty(window, "__REELHAUL__", {
    value: Object.freeze({
      invoke,
      listen,
      unlisten: (event, handler) => remove(event, (h) => h.handler !== handler),
      __deliver: deliver,
      __piece: piece,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
