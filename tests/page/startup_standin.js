// A start-up stand-in for the native side: it answers the few commands that
// the page's start sequence calls, with the shapes the native side gives, and
// records every message. Tests script other answers through window.__answers
// (a name to {ok}, {err} or a function of the arguments that returns either,
// or a promise of either). A call made with a signal carries its number:
// window.__numbered maps it to the call, and window.__drops lists the numbers
// of the calls the page gave up. The real native test host replaces it.
(function installStandin(options) {
  const settings = Object.assign(
    {
      server: "http://127.0.0.1:9",
      user: null,
      device_name: "Test PC",
      paused: false,
      lang: null,
      profile: null,
      close_action: "ask",
      theme: "system",
    },
    options.settings || {},
  );
  const status = Object.assign(
    {
      signed_in: false,
      user: null,
      profile: null,
      needs_profile: false,
      device_name: "Test PC",
      paused: false,
      working: false,
      client_open: false,
      installs: [],
      last_run: null,
      signed_out: false,
      activity: null,
      pending: false,
      next_run: null,
      pending_from: null,
    },
    options.status || {},
  );
  const defaults = {
    settings: { ok: settings },
    status: { ok: status },
    update_check: { ok: null },
    take_link: { ok: null },
    tray_info: { ok: { visible: true, gnome: false } },
    autostart: { ok: false },
    set_theme: { ok: null },
    close_window: { ok: null },
  };
  window.__calls = [];
  window.__numbered = {};
  window.__drops = [];
  window.__notes = [];
  window.__opened = [];
  window.__permission = options.permission === undefined ? true : options.permission;
  window.__answers = Object.assign({}, options.answers || {});
  window.__orvelTransport = {
    async post(text) {
      const m = JSON.parse(text);
      let reply = { ok: null };
      if (m.kind === "invoke") {
        window.__calls.push({ name: m.name, args: m.args });
        if (m.id !== undefined) window.__numbered[m.id] = { name: m.name, args: m.args };
        const a = Object.prototype.hasOwnProperty.call(window.__answers, m.name) ? window.__answers[m.name] : defaults[m.name];
        if (typeof a === "function") reply = await a(m.args);
        else if (a) reply = a;
      } else if (m.kind === "drop") {
        window.__drops.push(m.id);
      } else if (m.kind === "notify") {
        window.__notes.push({ title: m.title, body: m.body });
      } else if (m.kind === "notify_permission") {
        reply = { ok: window.__permission };
      } else if (m.kind === "open_url") {
        window.__opened.push(m.url);
        // As the shell answers when no application takes the address.
        if (options.opens === false) reply = { err: "Operation not supported" };
      }
      return JSON.stringify(reply);
    },
  };
})
