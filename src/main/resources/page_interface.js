// The page's one way to reach the program, installed before any page script runs.
// invoke(command, args) sends a command and resolves with its JSON answer (null when it has
// none) or rejects with an Error; listen(event, handler) resolves to a function that stops
// listening; unlisten(event, handler) stops every listening of that handler to that event.
// The program delivers events by calling __deliver(event, text), with the payload as JSON
// text: parsing it here costs far less than compiling it as script source, and every
// listener of one delivery receives the same parsed value.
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
    return channel.postMessage({ command, args: plain }).then(
      (answer) => (answer === undefined ? null : answer),
      (reason) => { throw asError(reason); });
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

  // The last text delivered of each event: the same text again would show the same, so it
  // is neither parsed nor handed on (a long list's View costs the page far more to parse
  // than to compare).
  const lastText = new Map();

  const deliver = (event, text) => {
    if (!listeners.has(event) || lastText.get(event) === text) return;
    lastText.set(event, text);
    let payload;
    try {
      payload = JSON.parse(text);
    } catch (error) {
      console.error(error);
      return;
    }
    emit(event, payload);
  };

  Object.defineProperty(window, "__REELHAUL__", {
    value: Object.freeze({
      invoke,
      listen,
      unlisten: (event, handler) => remove(event, (h) => h.handler !== handler),
      __deliver: deliver,
    }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
