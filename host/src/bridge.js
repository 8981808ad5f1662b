// Injected by the host at document start into the application's own page (main frame
// only). It is the page's only way to the host: window.__QUELLARY__.
(() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quellary;
  if (!channel || window.__QUELLARY__) return;
  const post = channel.postMessage.bind(channel);
  // Proof that a message comes from a document the host injected this script into; a
  // frame of any other origin never sees it.
  const token = '@QY_BRIDGE_TOKEN@';
  const listeners = new Map();

  const textOf = (e) => (e && typeof e.message === 'string' ? e.message : String(e));

  const invoke = (cmd, args) => {
    let message;
    try {
      message = JSON.stringify({
        token,
        origin: window.location.origin,
        cmd: String(cmd),
        args: args !== null && typeof args === 'object' ? args : {},
      });
    } catch (e) {
      return Promise.reject(textOf(e));
    }
    return post(message).then(
      (reply) => {
        const answer = JSON.parse(reply);
        if (answer.ok) return answer.value === undefined ? null : answer.value;
        throw answer.error;
      },
      (e) => {
        throw textOf(e);
      },
    );
  };

  const listen = async (event, handler) => {
    const id = await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: 0 });
    listeners.set(id, { event, handler });
    return id;
  };

  const unlisten = async (event, eventId) => {
    listeners.delete(eventId);
    await invoke('plugin:event|unlisten', { event, eventId });
  };

  // Called by the host for every event; answers how many listeners will get it.
  const emit = (message) => {
    let count = 0;
    for (const [id, entry] of listeners) {
      if (entry.event !== message.event) continue;
      count += 1;
      setTimeout(() => {
        if (listeners.get(id) === entry) entry.handler({ event: message.event, id, payload: message.payload });
      }, 0);
    }
    return count;
  };

  // A primary-button press on an element that itself carries the drag-region marker moves
  // the window; a double click there maximizes or restores it.
  document.addEventListener(
    'mousedown',
    (e) => {
      if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
      const cmd = e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging';
      invoke(cmd, { label: 'main' }).catch(() => {});
    },
    true,
  );

  Object.defineProperty(window, '__QUELLARY__', {
    value: Object.freeze({ invoke, listen, unlisten, __emit: emit }),
    writable: false,
    configurable: false,
    enumerable: false,
  });
})();
