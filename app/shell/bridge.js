// The page's window onto the native side: window.orvel. Injected before the
// page's own scripts. It speaks over one transport whose post(text) answers
// a reply text {"ok": value} or {"err": value}: the page test host's
// window.__orvelTransport when present, else the web view's message handler.
(function () {
  'use strict';
  if (window.orvel && typeof window.orvel.__emit === 'function') return;

  const transport = window.__orvelTransport || {
    post(text) {
      return window.webkit.messageHandlers.orvel.postMessage(text);
    },
  };

  function call(message) {
    return Promise.resolve()
      .then(() => transport.post(JSON.stringify(message)))
      .then((text) => {
        const reply = JSON.parse(text);
        if (reply !== null && typeof reply === 'object' && 'ok' in reply) return reply.ok;
        throw reply !== null && typeof reply === 'object' && 'err' in reply ? reply.err : reply;
      });
  }

  const listeners = new Map();
  let lastCall = 0;

  const orvel = {
    // With options.signal (an AbortSignal), the call may be given up: once
    // it aborts, the promise rejects with the signal's reason and the native
    // side stops the call's requests, so a load nobody waits for holds no
    // thread there. The call still answers there once; that answer is
    // dropped here.
    invoke(name, args, options) {
      const message = { kind: 'invoke', name: String(name), args: args === undefined ? {} : args };
      const signal = options && options.signal;
      if (!signal) return call(message);
      if (signal.aborted) return Promise.reject(signal.reason);
      const id = ++lastCall;
      message.id = id;
      return new Promise((resolve, reject) => {
        const drop = () => {
          call({ kind: 'drop', id }).catch(() => {});
          reject(signal.reason);
        };
        signal.addEventListener('abort', drop, { once: true });
        call(message)
          .then(resolve, reject)
          .finally(() => signal.removeEventListener('abort', drop));
      });
    },
    listen(event, handler) {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      return Promise.resolve(() => {
        const set = listeners.get(name);
        if (set) set.delete(handler);
      });
    },
    notification: {
      isPermissionGranted() {
        return call({ kind: 'notify_permission' }).then((granted) => granted === true);
      },
      requestPermission() {
        return call({ kind: 'notify_permission' }).then((granted) =>
          granted === true ? 'granted' : 'denied');
      },
      send(options) {
        const o = typeof options === 'string' ? { title: options } : options || {};
        const title = o.title === undefined || o.title === null ? '' : String(o.title);
        const body = o.body === undefined || o.body === null ? '' : String(o.body);
        call({ kind: 'notify', title, body }).catch(() => {});
      },
    },
    opener: {
      openUrl(url) {
        return call({ kind: 'open_url', url: String(url) });
      },
    },
  };

  // The native side calls this to deliver an event.
  Object.defineProperty(orvel, '__emit', {
    value(event, payload) {
      const set = listeners.get(event);
      if (!set) return;
      for (const handler of Array.from(set)) {
        try {
          handler({ event, payload });
        } catch (e) {
          console.error(e);
        }
      }
    },
  });

  Object.defineProperty(window, 'orvel', { value: Object.freeze(orvel), enumerable: true });

  // Tells the shell, once, that the page has drawn its first screen, so the
  // window is shown drawn and never blank. A screen is drawn when a child of
  // the body is shown with content. The window is not shown yet, and a page
  // nobody sees gets no animation frames: the message goes once the change
  // that drew it has settled (after the next paint only when the page is
  // seen). Nothing is watched afterwards.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const firstScreen = handlers && handlers.orvelFirstScreen;
  if (!firstScreen) return;
  // The layout that getClientRects asks for comes last: the children the
  // body holds before a screen is drawn (its scripts, its hidden parts) are
  // told apart without one.
  const drawn = () =>
    Array.from(document.body.children).some(
      (el) => !el.hidden && el.textContent.trim() !== '' && el.getClientRects().length > 0);
  let observer = null;
  const check = () => {
    if (!observer || !drawn()) return;
    observer.disconnect();
    observer = null;
    const send = () => setTimeout(() => firstScreen.postMessage(''), 0);
    if (document.visibilityState === 'hidden') send();
    else requestAnimationFrame(send);
  };
  const start = () => {
    if (!document.body) return;
    observer = new MutationObserver(check);
    observer.observe(document.body, {
      childList: true,
      subtree: true,
      characterData: true,
      attributes: true,
      attributeFilter: ['hidden'],
    });
    check();
  };
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start, { once: true });
  } else {
    start();
  }
})();
