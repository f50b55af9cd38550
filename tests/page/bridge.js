// A minimal copy of the shell's page bridge, for tests only: it builds
// window.orvel over window.__orvelTransport exactly as the shell's does.
(() => {
  if (window.orvel) return;
  const transport = window.__orvelTransport;
  const listeners = new Map();
  async function post(message) {
    const reply = JSON.parse(await transport.post(JSON.stringify(message)));
    if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
    return reply.ok;
  }
  const granted = (v) => v === true || v === "granted";
  window.orvel = {
    invoke: (name, args) => post({ kind: "invoke", name, args: args === undefined ? {} : args }),
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, []);
      listeners.get(event).push(handler);
      return Promise.resolve();
    },
    notification: {
      isPermissionGranted: () => post({ kind: "notify_permission" }).then(granted),
      requestPermission: () => post({ kind: "notify_permission" }).then((v) => (granted(v) ? "granted" : "denied")),
      send: ({ title, body }) => {
        post({ kind: "notify", title, body }).catch(() => undefined);
      },
    },
    opener: { openUrl: (url) => post({ kind: "open_url", url }) },
    __emit(event, payload) {
      for (const handler of listeners.get(event) || []) handler({ event, payload });
    },
  };
})();
