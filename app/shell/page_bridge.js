// The page side of the shell's message bridge, injected into the top frame of every page
// before its own scripts: calls to the backend, events from it, and the drag regions.
(() => {
  'use strict';
  if (window.top !== window || window.__PELLAN__) return;
  const channel = window.webkit.messageHandlers.pellan;
  const listeners = new Map();
  const pending = new Set();
  // The page's one handler for what it hands over as it leaves (see flush).
  let leaving = null;
  // Keys that reached the page. At leaving the shell says how many it gave the page, and
  // the page waits for those still on their way: WebKit passes them on one at a time, so
  // on a busy machine they can come after the shell has begun to close the window.
  let keysSeen = 0;
  window.addEventListener('keydown', () => (keysSeen += 1), true);
  // A slow machine passes them on slowly: the wait lasts while they keep coming.
  const keysStallMs = 1500;
  const keysLimitMs = 5000;
  async function keysArrived(keysGiven) {
    const start = performance.now();
    let seen = keysSeen;
    let cameAt = start;
    while (keysSeen < keysGiven) {
      const now = performance.now();
      if (keysSeen !== seen) [seen, cameAt] = [keysSeen, now];
      if (now - cameAt >= keysStallMs || now - start >= keysLimitMs) break;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    // The last key's own handlers and its input come after this listener, in the same turn.
    await new Promise((resolve) => setTimeout(resolve, 0));
  }

  // A value comes as its JSON text, a refusal as its text after a NUL: the promise rejects
  // with the backend's own words, not with an Error object of WebKit's making.
  function invoke(command, args) {
    let message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    const call = channel.postMessage(message).then((text) => {
      if (text.charCodeAt(0) === 0) throw text.slice(1);
      try {
        return JSON.parse(text);
      } catch {
        throw 'the answer was not JSON';
      }
    });
    pending.add(call);
    const settled = () => pending.delete(call);
    call.then(settled, settled);
    return call;
  }

  // Called by the shell before the window goes (closed, or the program quitting): the page
  // does what it does on leaving, and the shell waits until the calls it sent are answered.
  async function flush(keysGiven = 0) {
    await keysArrived(keysGiven);
    window.dispatchEvent(new PageTransitionEvent('pagehide', { persisted: false }));
    // A handler that awaits something first sends its call a turn later.
    await new Promise((resolve) => setTimeout(resolve, 0));
    await Promise.allSettled([...pending]);
  }

  // Called by the shell beside flush: what the page's leaving handler hands over (null
  // without one), as soon as it has it, whatever calls are still under way.
  async function handOver(keysGiven = 0) {
    if (!leaving) return null;
    await keysArrived(keysGiven);
    try {
      return (await leaving()) ?? null;
    } catch (error) {
      console.error(error);
      return null;
    }
  }

  // Called by the shell with the event's name and its payload as JSON text ('' for none).
  function deliver(event, payloadText) {
    const handlers = listeners.get(event);
    if (!handlers || handlers.size === 0) return;
    const payload = payloadText === '' ? undefined : JSON.parse(payloadText);
    for (const handler of [...handlers]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  async function listen(event, handler) {
    const name = String(event);
    await invoke('plugin:event|listen', { event: name });
    let handlers = listeners.get(name);
    if (!handlers) listeners.set(name, (handlers = new Set()));
    const own = (record) => handler(record);
    handlers.add(own);
    return () => {
      handlers.delete(own);
    };
  }

  // A press of the primary button right on a drag region moves the window; a double
  // press toggles maximize. Presses on the controls inside it are theirs.
  const dragAttribute = 'data-pellan-drag-region';
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute(dragAttribute)) return;
    e.preventDefault();
    const call = e.detail === 2 ? 'plugin:window|toggle_maximize' : 'plugin:window|start_dragging';
    invoke(call).catch((error) => console.error(error));
  });

  const api = Object.freeze({
    invoke,
    listen,
    writeClipboard: (text) => invoke('plugin:clipboard|write_text', { text: String(text) }),
    closeWindow: () => invoke('plugin:window|close'),
    startDragging: () => invoke('plugin:window|start_dragging'),
    toggleMaximize: () => invoke('plugin:window|toggle_maximize'),
    version: () => invoke('plugin:app|version'),
    homeDir: () => invoke('plugin:path|resolve_directory', { directory: 'home' }),
    onLeave: (handler) => {
      leaving = typeof handler === 'function' ? handler : null;
    },
    dragAttribute,
  });
  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, '__PELLAN__', { value: api, ...fixed });
  Object.defineProperty(window, '__PELLAN_DELIVER__', { value: deliver, ...fixed });
  Object.defineProperty(window, '__PELLAN_FLUSH__', { value: flush, ...fixed });
  Object.defineProperty(window, '__PELLAN_HAND_OVER__', { value: handOver, ...fixed });
})();
