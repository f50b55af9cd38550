// The page program: controls and formatters, the frame with its start and
// events, the theme and close dialog, and the sign-in box. Every text that goes
// into markup passes through esc; elements are shown and hidden with `hidden`.
"use strict";

/* ------------------------------------------------------------------ */
/* Controls and formatting                                             */
/* ------------------------------------------------------------------ */

function invoke(name, args) {
  return Promise.resolve().then(() => window.orvel.invoke(name, args || {}));
}

function $(sel, root) {
  return (root || document).querySelector(sel);
}

function $$(sel, root) {
  return Array.from((root || document).querySelectorAll(sel));
}

const ESC = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function esc(v) {
  return (v === null || v === undefined ? "" : String(v)).replace(/[&<>"']/g, (c) => ESC[c]);
}

function fmtNumber(n, decimals) {
  return new Intl.NumberFormat(LANG, { maximumFractionDigits: decimals, minimumFractionDigits: 0 }).format(n);
}

function fmtBytes(n) {
  if (!n) return "0 MB";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let u = 0;
  let v = Number(n);
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  const decimals = u >= 2 && v < 10 ? 1 : 0;
  return fmtNumber(v, decimals) + " " + units[u];
}

function fmtMB(mb) {
  return fmtBytes(Number(mb) * 1024 * 1024);
}

function fmtWhen(secs) {
  return new Intl.DateTimeFormat(LANG, { dateStyle: "medium", timeStyle: "short" }).format(new Date(secs * 1000));
}

function ago(secs) {
  if (!secs) return t("never");
  const s = Math.round(secs - Date.now() / 1000);
  const rtf = new Intl.RelativeTimeFormat(LANG, { numeric: "auto" });
  const mag = Math.abs(s);
  const unit = mag >= 86400 ? ["day", 86400] : mag >= 3600 ? ["hour", 3600] : mag >= 60 ? ["minute", 60] : null;
  if (!unit) return rtf.format(0, "second");
  return rtf.format(Math.floor(s / unit[1] + 0.5), unit[0]);
}

function svg(inner, paint, size) {
  const dim = size ? ` width="${size}" height="${size}"` : "";
  return `<svg viewBox="0 0 24 24"${dim} aria-hidden="true" ${paint}>${inner}</svg>`;
}

const STROKE = (w) => `fill="none" stroke="currentColor" stroke-width="${w}" stroke-linecap="round"`;

const ICON = {
  check: svg('<path d="M5 12.5l4.5 4.5L19 7.5"/>', STROKE(2.5) + ' stroke-linejoin="round"'),
  sync: svg(
    '<path d="M12 4V1L8 5l4 4V6c3.31 0 6 2.69 6 6 0 1.01-.25 1.97-.7 2.8l1.46 1.46C19.54 15.03 20 13.57 20 12c0-4.42-3.58-8-8-8zm0 14c-3.31 0-6-2.69-6-6 0-1.01.25-1.97.7-2.8L5.24 7.74C4.46 8.97 4 10.43 4 12c0 4.42 3.58 8 8 8v3l4-4-4-4v3z"/>',
    'fill="currentColor"',
  ),
  pause: svg('<path d="M7 5h3.5v14H7zM13.5 5H17v14h-3.5z"/>', 'fill="currentColor"'),
  alert: svg('<path d="M12 3 2 20h20L12 3z"/><path d="M12 10v4M12 17h.01"/>', STROKE(2.2)),
  lock: svg(
    '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
    'fill="none" stroke="currentColor" stroke-width="2"',
    16,
  ),
};

function toast(msg) {
  const el = $("#toast");
  el.textContent = msg === null || msg === undefined ? "" : String(msg);
  el.hidden = false;
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => {
    el.hidden = true;
  }, 2600);
}

function info(text) {
  return `<button class="info" type="button" aria-expanded="false" data-tip="${esc(text)}">i</button>`;
}

function onInfoClick(ev) {
  const btn = ev.target instanceof Element ? ev.target.closest("button.info") : null;
  if (!btn) return;
  const open = btn.getAttribute("aria-expanded") === "true";
  btn.setAttribute("aria-expanded", open ? "false" : "true");
  const host = btn.closest("[data-tiphost]") || btn.parentElement;
  if (!host) return;
  if (open) {
    const tip = Array.from(host.children).find((c) => c.classList.contains("tip"));
    if (tip) tip.remove();
  } else {
    const tip = document.createElement("div");
    tip.className = "tip";
    tip.textContent = btn.getAttribute("data-tip") || "";
    host.appendChild(tip);
  }
}

function ask(question, yes, no) {
  const modal = $("#modal");
  modal.innerHTML =
    `<div class="overlay"><div class="card"><p>${esc(question)}</p><div class="buttons">` +
    `<button class="btn primary" type="button" data-a="1">${esc(yes)}</button>` +
    `<button class="btn" type="button" data-a="0">${esc(no === undefined ? t("back") : no)}</button>` +
    `</div></div></div>`;
  modal.hidden = false;
  return new Promise((resolve) => {
    modal.onclick = (ev) => {
      const el = ev.target instanceof Element ? ev.target.closest("[data-a]") : null;
      if (!el) return;
      modal.hidden = true;
      resolve(el.getAttribute("data-a") === "1");
    };
  });
}

async function act(button, fn, msgEl) {
  if (button) button.disabled = true;
  if (msgEl) msgEl.textContent = "";
  try {
    return await fn();
  } catch (err) {
    const text = errorText(err);
    if (msgEl) msgEl.textContent = text;
    else toast(text);
    throw err;
  } finally {
    if (button) button.disabled = false;
  }
}

function quiet(promise) {
  return Promise.resolve(promise).catch(() => undefined);
}

function copy(text) {
  if (!navigator.clipboard || !navigator.clipboard.writeText) return;
  navigator.clipboard.writeText(String(text)).then(
    () => toast(t("copied")),
    () => toast(text),
  );
}

function openUrl(url) {
  const o = window.orvel;
  if (o && o.opener && typeof o.opener.openUrl === "function") {
    quiet(o.opener.openUrl(url));
  } else {
    window.open(url, "_blank", "noopener");
  }
}

async function notify(title, body) {
  const n = window.orvel && window.orvel.notification;
  if (!n) return;
  try {
    let granted = await n.isPermissionGranted();
    if (!granted) granted = (await n.requestPermission()) === "granted";
    if (granted) await n.send({ title, body });
  } catch (_) {
    // A notification that cannot be sent is not worth a message.
  }
}

/* ------------------------------------------------------------------ */
/* Theme and close dialog                                              */
/* ------------------------------------------------------------------ */

const MOON = svg(
  '<path d="M20.5 14.6A8.5 8.5 0 0 1 9.4 3.5a8.5 8.5 0 1 0 11.1 11.1z"/>',
  'fill="currentColor"',
);
const SUN = svg(
  '<circle cx="12" cy="12" r="4.2"/><path d="M12 2v2.5M12 19.5V22M4.2 4.2l1.8 1.8M18 18l1.8 1.8M2 12h2.5M19.5 12H22M4.2 19.8 6 18M18 6l1.8-1.8"/>',
  'fill="none" stroke="currentColor" stroke-width="2" stroke-linecap="round"',
);

const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");

function isDark() {
  const fixed = document.documentElement.getAttribute("data-theme");
  if (fixed !== null) return fixed === "dark";
  return darkQuery.matches;
}

function applyTheme(theme) {
  const root = document.documentElement;
  if (theme === "light" || theme === "dark") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
  const btn = $("#theme-btn");
  if (btn) {
    const dark = isDark();
    btn.innerHTML = dark ? SUN : MOON;
    btn.title = t(dark ? "theme_to_light" : "theme_to_dark");
  }
}

function setTheme(theme) {
  if (state.settings) state.settings.theme = theme;
  applyTheme(theme);
  const sel = $("#theme");
  if (sel) sel.value = theme;
  quiet(invoke("set_theme", { theme }));
}

// The page of the GNOME shell extension that shows tray icons.
const GNOME_TRAY_EXTENSION = "https://extensions.gnome.org/extension/615/appindicator-support/";

async function closeDialog() {
  const modal = $("#modal");
  // A second request while the dialog is on show, or still being asked for,
  // keeps the one the user is looking at.
  if ((!modal.hidden && $("#cl-tray", modal)) || closeDialog.pending) return;
  closeDialog.pending = true;
  let tray, auto;
  try {
    [tray, auto] = await Promise.all([quiet(invoke("tray_info")), quiet(invoke("autostart", { on: null }))]);
  } finally {
    closeDialog.pending = false;
  }
  const visible = tray ? tray.visible !== false : true;
  const gnome = !!(tray && tray.gnome);
  let html = `<div class="overlay"><div class="card"><h2>${esc(t("cl_title"))}</h2>`;
  html += `<p class="muted">${esc(t(visible ? "cl_info" : "cl_info_bar"))}</p>`;
  if (!visible) {
    html += `<p class="small muted">${esc(t(gnome ? "cl_no_tray_gnome" : "cl_no_tray"))}`;
    if (gnome) html += ` <a href="#" id="cl-how">${esc(t("cl_how"))}</a>`;
    html += `</p>`;
  }
  html += `<label class="opt pick"><input type="checkbox" id="cl-auto"${auto === true ? " checked" : ""}> <span class="name">${esc(t("acc_autostart"))}</span></label>`;
  html += `<label class="opt pick"><input type="checkbox" id="cl-remember"> <span class="name">${esc(t("cl_remember"))}</span></label>`;
  html += `<div class="buttons"><button class="btn primary" type="button" id="cl-tray">${esc(t(visible ? "cl_tray" : "cl_minimize"))}</button>`;
  html += `<button class="btn" type="button" id="cl-quit">${esc(t("cl_quit"))}</button>`;
  html += `<button class="btn ghost" type="button" id="cl-cancel">${esc(t("back"))}</button></div></div></div>`;
  modal.onclick = null;
  modal.innerHTML = html;
  modal.hidden = false;
  const how = $("#cl-how", modal);
  if (how) {
    how.addEventListener("click", (ev) => {
      ev.preventDefault();
      openUrl(GNOME_TRAY_EXTENSION);
    });
  }
  $("#cl-auto", modal).addEventListener("change", (ev) => {
    quiet(invoke("autostart", { on: ev.target.checked }));
  });
  const answer = (action) => {
    const remember = $("#cl-remember", modal).checked;
    modal.hidden = true;
    modal.innerHTML = "";
    if (remember && state.settings) state.settings.close_action = action;
    quiet(invoke("close_window", { action, remember }));
  };
  $("#cl-tray", modal).addEventListener("click", () => answer("tray"));
  $("#cl-quit", modal).addEventListener("click", () => answer("quit"));
  $("#cl-cancel", modal).addEventListener("click", () => {
    modal.hidden = true;
    modal.innerHTML = "";
  });
}

/* ------------------------------------------------------------------ */
/* The frame                                                           */
/* ------------------------------------------------------------------ */

const state = {
  status: null,
  settings: null,
  view: "home",
  auth: "login",
  otp: false,
  resetSent: false,
  channel: "live",
  history: [],
  historyDone: false,
  open: new Set(),
  outcomes: {},
  verify: null,
  timer: null,
};

function channelName(ch) {
  return t(ch === "test" ? "ch_test" : "ch_live");
}

function phase(st) {
  const installs = st.installs || [];
  if (installs.length === 0) return ["alert", t("st_no_client"), ICON.alert];
  if (installs.some((i) => i.needs_choice)) return ["alert", t("st_choose"), ICON.alert];
  if (st.paused) return ["paused", t("st_paused"), ICON.pause];
  if (st.working) return ["working", t("st_working"), ICON.sync];
  if (installs.some((i) => i.error && i.error.code === "network")) return ["offline", t("st_offline"), ICON.alert];
  return ["ok", t("st_saved"), ICON.check];
}

function fromName(outcome) {
  return outcome && outcome.from ? outcome.from : t("a_computer");
}

function outcomeText(o) {
  if (!o) return "";
  const from = esc(fromName(o));
  switch (o.outcome) {
    case "nothing":
      return esc(t("o_nothing"));
    case "saved":
      return esc(t(o.first ? "o_saved_first" : "o_saved"));
    case "pulled":
      return esc(t("o_pulled", { from: "\u0000" })).replace("\u0000", from);
    case "restored":
      return esc(t("o_restored", { from: "\u0000" })).replace("\u0000", from);
    case "adopted":
      return esc(t("o_adopted"));
    case "needs_choice":
      return esc(t("choose_title"));
    case "waiting_client":
      return esc(t("o_waiting"));
    default:
      return "";
  }
}

function shotsText(s) {
  if (!s || s.off) return t("shots_off");
  const parts = [];
  if (s.sent > 0) parts.push(tn("shots_sent", s.sent));
  if (s.full) parts.push(t("shots_full"));
  if (s.skipped > 0) parts.push(tn("shots_skipped", s.skipped));
  const rejected = Object.values(s.rejected || {}).reduce((a, b) => a + (Number(b) || 0), 0);
  if (rejected > 0) parts.push(tn("shots_rejected", rejected));
  return parts.join(" ");
}

const NOTICES = {
  restored: ["n_restored_title", "n_restored"],
  pulled: ["n_pulled_title", "n_pulled"],
  needs_choice: ["n_choose_title", "n_choose"],
  waiting_client: ["n_waiting_title", "n_waiting"],
};

function watchOutcomes(st) {
  for (const inst of st.installs || []) {
    const outcome = inst.needs_choice || inst.last || null;
    const key = JSON.stringify(outcome);
    const had = Object.prototype.hasOwnProperty.call(state.outcomes, inst.channel);
    const before = state.outcomes[inst.channel];
    state.outcomes[inst.channel] = key;
    if (!had || before === key || !outcome) continue;
    const notice = NOTICES[outcome.outcome];
    if (notice) notify(t(notice[0]), t(notice[1], { from: fromName(outcome) }));
  }
}

function renderActivity() {
  const el = $("#activity");
  if (!el) return;
  const a = state.status && state.status.activity;
  if (!a || !a.total) {
    el.hidden = true;
    return;
  }
  const pct = Math.round((a.done * 100) / a.total);
  const text = t(a.what === "shots" ? "act_shots" : "act_files", {
    done: a.done,
    total: a.total,
    size: fmtBytes(a.bytes),
  });
  el.innerHTML = `<span>${esc(text)}</span><div class="meter"><i style="width:${pct}%"></i></div>`;
  el.hidden = false;
}

function renderBanner() {
  const el = $("#banner");
  if (!state.update) {
    el.hidden = true;
    el.innerHTML = "";
    return;
  }
  const v = "\u0000";
  const text = esc(t("up_available", { v })).replace(v, `<b>${esc(state.update.version)}</b>`);
  // While an install runs, a redraw keeps the button disabled, so a status
  // event cannot offer a second install beside the first.
  const busy = renderBanner.installing === true;
  el.innerHTML =
    `<div class="card alert row between"><span>${text}</span>` +
    `<button class="btn primary" type="button" id="up-go"${busy ? " disabled" : ""}>${esc(t(busy ? "up_working" : "up_btn"))}</button></div>`;
  el.hidden = false;
  $("#up-go", el).addEventListener("click", (ev) => {
    const btn = ev.currentTarget;
    btn.disabled = true;
    btn.textContent = t("up_working");
    renderBanner.installing = true;
    const ready = () => {
      renderBanner.installing = false;
      const now = $("#up-go");
      if (now) {
        now.disabled = false;
        now.textContent = t("up_btn");
      }
    };
    // On success the program restarts; an answer of null means no newer
    // release was found after all, so the button is offered again.
    invoke("update_install").then(ready, () => {
      toast(t("e_update"));
      ready();
    });
  });
}

function renderPill(st) {
  const [kind, text] = phase(st);
  const dot = $(".pill .dot");
  if (dot) dot.className = kind === "ok" ? "dot" : "dot " + kind;
  const label = $("#pill-text");
  if (label) label.textContent = text;
}

// Values the user typed into the current screen, keyed by where each field
// sits, so that a redraw caused by a status event can put them back.
function fieldKey(el, seen) {
  let base = el.id ? "#" + el.id : el.tagName + "|" + (el.name || "") + "|" + JSON.stringify({ ...el.dataset });
  const host = el.closest("[data-profile],[data-open],[data-part]");
  if (!el.id && host) base += "|" + JSON.stringify({ ...host.dataset });
  const n = seen.get(base) || 0;
  seen.set(base, n + 1);
  return base + "|" + n;
}

function isDirty(el) {
  if (el.type === "checkbox" || el.type === "radio") return el.checked !== el.defaultChecked;
  if (el.tagName === "SELECT") return Array.from(el.options).some((o) => o.selected !== o.defaultSelected);
  return el.value !== el.defaultValue;
}

function fieldsOf(root) {
  return $$("input, textarea, select", root).filter((el) => el.type !== "hidden" && el.type !== "file");
}

function keepTyped(root) {
  const seen = new Map();
  const kept = new Map();
  const active = document.activeElement;
  let focusKey = null;
  for (const el of fieldsOf(root)) {
    const key = fieldKey(el, seen);
    if (el === active) focusKey = key;
    if (!isDirty(el)) continue;
    kept.set(key, {
      value: el.value,
      checked: el.checked,
      start: el.selectionStart === undefined ? null : el.selectionStart,
      end: el.selectionEnd === undefined ? null : el.selectionEnd,
    });
  }
  if (kept.size === 0 && focusKey === null) return null;
  return () => {
    const again = new Map();
    for (const el of fieldsOf(root)) {
      const key = fieldKey(el, again);
      const v = kept.get(key);
      // A field the user already changed in the new drawing keeps that.
      if (v && !isDirty(el)) {
        if (el.type === "checkbox" || el.type === "radio") el.checked = v.checked;
        else el.value = v.value;
      }
      if (key === focusKey && document.activeElement !== el) {
        el.focus();
        try {
          if (v && v.start !== null) el.setSelectionRange(v.start, v.end);
        } catch (_) {
          // Not every field has a text selection.
        }
      }
    }
  };
}

function render(opts) {
  const st = state.status;
  if (!st) return;
  const auth = $("#auth");
  const app = $("#app");
  if (!st.signed_in) {
    app.hidden = true;
    auth.hidden = false;
    if (!$("form", auth)) renderAuth();
    return;
  }
  auth.hidden = true;
  auth.innerHTML = "";
  app.hidden = false;
  for (const tab of $$("nav .tab")) {
    tab.textContent = t("nav_" + tab.dataset.view);
    if (tab.dataset.view === state.view) tab.setAttribute("aria-current", "page");
    else tab.removeAttribute("aria-current");
  }
  renderPill(st);
  renderBanner();
  for (const tab of $$("nav .tab")) tab.disabled = !!st.needs_profile && tab.dataset.view !== "account";
  const restore = opts && opts.keep ? keepTyped($("#view")) : null;
  let drawn;
  try {
    if (st.needs_profile && state.view !== "account") drawn = chooseProfile();
    else if (Object.prototype.hasOwnProperty.call(views, state.view)) drawn = views[state.view]();
  } catch (_) {
    drawn = undefined;
  }
  const after = Promise.resolve(drawn).catch(() => undefined);
  if (restore) {
    restore();
    after.then(restore);
  }
}

function go(view) {
  if (view === "market" && state.market) {
    state.market.detail = null;
    state.market.edit = null;
  }
  state.view = view;
  render();
}

function onNavClick(ev) {
  const el = ev.target instanceof Element ? ev.target.closest("nav .tab, [data-go]") : null;
  if (!el || el.disabled) return;
  ev.preventDefault();
  go(el.dataset.view || el.dataset.go);
}

function sameButActivity(a, b) {
  return JSON.stringify({ ...a, activity: null }) === JSON.stringify({ ...b, activity: null });
}

function onStatus(ev) {
  const p = ev.payload;
  const prev = state.status;
  state.status = p;
  if (state.pendingLink && p.signed_in && !p.needs_profile) {
    const link = state.pendingLink;
    delete state.pendingLink;
    handleLink(link);
  }
  if (prev && sameButActivity(prev, p)) {
    renderActivity();
    return;
  }
  watchOutcomes(p);
  const pid = (s) => (s.profile ? s.profile.id : null);
  if (
    !prev ||
    prev.signed_in !== p.signed_in ||
    prev.needs_profile !== p.needs_profile ||
    pid(prev) !== pid(p) ||
    state.view === "home"
  ) {
    render({ keep: true });
  } else {
    renderPill(p);
  }
}

// A link of the program's own scheme opens a market item, once the user is
// signed in with a profile; until then it waits in state.pendingLink.
function handleLink(link) {
  if (typeof link !== "string" || !/^market\/\d+/.test(link)) return;
  const st = state.status;
  if (!st || !st.signed_in || st.needs_profile) {
    state.pendingLink = link;
    return;
  }
  state.view = "market";
  state.market.edit = null;
  state.market.detail = Number(link.match(/^market\/(\d+)/)[1]);
  render();
}

function listen(event, handler) {
  return window.orvel.listen(event, handler);
}

async function start() {
  state.settings = await invoke("settings");
  setLang(state.settings.lang);
  applyTheme(state.settings.theme);
  $("#theme-btn").addEventListener("click", () => setTheme(isDark() ? "light" : "dark"));
  state.status = await invoke("status");
  watchOutcomes(state.status);
  render();
  await listen("update", (ev) => {
    state.update = ev.payload;
    renderBanner();
  });
  invoke("update_check").then(
    (u) => {
      if (u) {
        state.update = u;
        renderBanner();
      }
    },
    () => undefined,
  );
  await listen("link", () => {
    quiet(invoke("take_link")).then((l) => handleLink(l === undefined ? null : l));
  });
  await listen("close_requested", () => {
    closeDialog();
  });
  const link = await quiet(invoke("take_link"));
  handleLink(link === undefined ? null : link);
  let heard = 0;
  await listen("status", (ev) => {
    heard += 1;
    onStatus(ev);
  });
  // A status published while the start was still asking (a cycle ending, a
  // sign-out) reached no listener: read it once more, unless an event has
  // already brought a newer one.
  const fresh = await quiet(invoke("status"));
  if (fresh && heard === 0) onStatus({ payload: fresh });
}

/* ------------------------------------------------------------------ */
/* Screens                                                             */
/* ------------------------------------------------------------------ */

// A failure already shown by act needs nothing more from its caller.
function shown() {
  return undefined;
}

function waitingCard(titleKey) {
  $("#view").innerHTML = `<h1>${esc(t(titleKey))}</h1><div class="card muted">…</div>`;
}

// Fills a sentence whose placeholder takes markup of its own (a link, a bold
// name): the sentence is escaped first, the markup goes in last.
function withMarkup(key, name, markup) {
  const hole = "\u0000";
  return esc(t(key, { [name]: hole })).replace(hole, markup);
}

/* Home ------------------------------------------------------------- */

function homeView() {
  const st = state.status;
  const installs = st.installs || [];
  const [, phaseText, icon] = phase(st);
  const meta = [];
  if (st.profile) meta.push(`<a href="#" data-go="profiles">${esc(t("pf_profile", { name: st.profile.name }))}</a>`);
  meta.push(esc(t("last_check", { when: ago(st.last_run) })));
  meta.push(esc(st.device_name));
  let html =
    `<div class="card hero"><div class="big">${icon}</div><div class="grow"><h1>${esc(phaseText)}</h1>` +
    `<div class="muted">${meta.join(" · ")}</div>` +
    `<div id="activity" class="activity" hidden></div></div></div>` +
    `<div id="mk-home"></div>`;
  if (installs.length === 0) html += `<div class="card muted">${esc(t("no_client_info"))}</div>`;
  for (const inst of installs) {
    const nc = inst.needs_choice;
    if (!nc) continue;
    html +=
      `<div class="card alert" data-choice-card="${esc(inst.channel)}"><h2>${esc(t("choose_title"))}</h2>` +
      `<p class="muted">${esc(t("choose_info", { when: fmtWhen(nc.created_at), from: nc.from || t("a_computer") }))}</p>` +
      `<div class="buttons"><button class="btn primary" type="button" data-choose="${esc(inst.channel)}" data-cloud="1">${esc(t("choose_cloud"))}</button>` +
      `<button class="btn" type="button" data-choose="${esc(inst.channel)}" data-cloud="0">${esc(t("choose_here"))}</button></div>` +
      `<div class="error"></div></div>`;
  }
  for (const inst of installs) {
    const last = outcomeText(inst.last);
    const s = inst.shots;
    const space = !s || s.off || s.full;
    html +=
      `<div class="card" data-install="${esc(inst.channel)}"><h2>${esc(channelName(inst.channel))}` +
      (inst.version ? ` <span class="badge">${esc(inst.version)}</span>` : "") +
      `</h2><p>${last || "…"}</p>` +
      `<div class="row muted small"><span>${esc(shotsText(s))}</span>` +
      (space ? `<button class="btn ghost" type="button" data-go="space">${esc(t("get_space"))}</button>` : "") +
      `</div>` +
      (inst.error && inst.error.code !== "network" ? `<div class="error">${esc(errorText(inst.error))}</div>` : "") +
      `</div>`;
  }
  html += `<div class="card" id="cloud"><h2>${esc(t("cloud_title"))}</h2><p class="small muted">…</p></div>`;
  html +=
    `<div class="buttons"><button class="btn primary" type="button" id="save-now"${st.paused ? " disabled" : ""}>${esc(t("save_now"))}</button>` +
    `<button class="btn" type="button" id="pause">${esc(t(st.paused ? "resume" : "pause"))}</button></div>`;
  const view = $("#view");
  view.innerHTML = html;
  renderActivity();
  loadCloud();
  loadAttachedHome();
  $("#save-now", view).addEventListener("click", () => {
    quiet(invoke("save_now"));
    toast(t("st_working"));
  });
  const paused = !!st.paused;
  $("#pause", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("set_paused", { paused: !paused })).catch(shown);
  });
  for (const b of $$("[data-choose]", view)) {
    b.addEventListener("click", () => chooseSide(b));
  }
}

async function chooseSide(button) {
  const cloud = button.dataset.cloud === "1";
  // Bringing the cloud's settings replaces what is in the client folder.
  if (cloud && !(await ask(t("confirm_choose_cloud"), t("choose_cloud")))) return;
  const card = button.closest(".card");
  const errLine = card ? $(".error", card) : null;
  act(button, () => invoke("choose", { channel: button.dataset.choose, cloud }), errLine).then(() => render(), shown);
}

// One cached answer per key, drawn at once; no request while a sync runs and
// the cache holds the answer for this key.
async function cachedBox(id, cacheName, key, command, draw) {
  if (!$("#" + id)) return;
  const cache = state[cacheName];
  const cached = cache && cache.key === key;
  if (cached) draw(cache.v);
  if (cached && state.status && state.status.working) return;
  const v = await quiet(invoke(command));
  if (v === undefined) return;
  state[cacheName] = { key, v };
  draw(v);
}

function loadCloud() {
  const st = state.status;
  return cachedBox("cloud", "cloud", st.profile ? st.profile.id : null, "cloud_summary", drawCloud);
}

function drawCloud(list) {
  const box = $("#cloud");
  if (!box) return;
  const rows = (label, count, part) =>
    `<div class="row between line"><span>${esc(label)}</span><span class="muted">${esc(tn(count, (part && part.files) || 0))} · <b>${esc(
      fmtBytes((part && part.size) || 0),
    )}</b></span></div>`;
  let html = `<h2>${esc(t("cloud_title"))}</h2>`;
  const all = Array.isArray(list) ? list : [];
  for (const c of all) {
    if (all.length > 1) html += `<h3 class="small muted">${esc(channelName(c.channel))}</h3>`;
    html += rows(t("cloud_options"), "cloud_files", c.options);
    html += rows(tn("cloud_characters", c.character_folders || 0), "cloud_files", c.characters);
    html += rows(t("cloud_minimap"), "cloud_files", c.minimap);
    html += rows(t("cloud_shots"), "cloud_photos", c.screenshots);
  }
  html += `<p class="small muted">${esc(t("cloud_info"))} <a href="#" data-go="choice">${esc(t("nav_choice"))}</a></p>`;
  box.innerHTML = html;
}

function loadAttachedHome() {
  return cachedBox("mk-home", "mkHome", state.status.user, "market_mine", drawAttachedHome);
}

function drawAttachedHome(mine) {
  const box = $("#mk-home");
  if (!box) return;
  const applied = (mine && mine.applied) || {};
  const pending = ((mine && mine.attached) || []).filter((it) => Number(it.content_at) > Number(applied[String(it.id)] || 0));
  if (pending.length === 0) {
    box.innerHTML = "";
    return;
  }
  box.innerHTML =
    `<div class="card alert"><h2>${esc(t("mk_home_title"))}</h2>` +
    pending
      .map(
        (it) =>
          `<div class="row between line"><span><b>${esc(it.name)}</b> <span class="small muted">${esc(t("mk_by", { author: it.author }))}</span></span>` +
          `<button class="btn primary" type="button" data-apply-home="${esc(it.id)}">${esc(t("mk_apply"))}</button></div>`,
      )
      .join("") +
    `</div>`;
  for (const b of $$("[data-apply-home]", box)) {
    b.addEventListener("click", () => {
      const item = pending.find((it) => String(it.id) === b.dataset.applyHome);
      if (item) applyDialog(item);
    });
  }
}

/* History ---------------------------------------------------------- */

const HISTORY_PAGE = 50;
const SHOWN_LINES = 5;

function historyView() {
  const channels = (state.status.installs || []).map((i) => i.channel);
  if (!channels.includes(state.channel) && channels.length > 0) state.channel = channels[0];
  let select = "";
  if (channels.length >= 2) {
    select =
      `<select id="channel" class="btn">` +
      channels
        .map((ch) => `<option value="${esc(ch)}"${ch === state.channel ? " selected" : ""}>${esc(channelName(ch))}</option>`)
        .join("") +
      `</select>`;
  }
  const view = $("#view");
  view.innerHTML =
    `<div class="row between" data-tiphost><div class="row"><h1>${esc(t("nav_history"))}</h1>${info(t("history_info"))}</div>${select}</div>` +
    `<div class="buttons"><button class="btn" type="button" id="undo">${esc(t("undo"))}</button></div>` +
    `<div id="versions"></div>`;
  const sel = $("#channel", view);
  if (sel) {
    sel.addEventListener("change", () => {
      state.channel = sel.value;
      historyView();
    });
  }
  $("#undo", view).addEventListener("click", (ev) => undoLast(ev.currentTarget));
  return loadHistory(true);
}

async function undoLast(button) {
  // Undoing puts back into the client folder what the last write replaced.
  if (!(await ask(t("confirm_undo"), t("undo_yes")))) return;
  const channel = state.channel;
  act(button, () => invoke("undo", { channel })).then((r) => {
    toast(t(r && r.undone ? "undone" : "nothing_to_undo"));
    return loadHistory(true);
  }, shown);
}

// Each load carries a generation of its channel; an answer that is not the
// newest asked for the channel now shown is dropped, so a slow answer never
// draws an older page or another installation over the list.
async function loadHistory(afresh) {
  if (!$("#versions")) return;
  const channel = state.channel;
  if (!state.historyGen) state.historyGen = {};
  const gen = (state.historyGen[channel] = (state.historyGen[channel] || 0) + 1);
  if (afresh) {
    state.history = [];
    state.historyDone = false;
  }
  const last = state.history[state.history.length - 1];
  const before = last ? last.id : null;
  let page;
  try {
    page = await act(null, () => invoke("history", { channel, before, lang: LANG }));
  } catch (_) {
    page = [];
  }
  if (state.channel !== channel || state.historyGen[channel] !== gen) return;
  if (!Array.isArray(page)) page = [];
  const have = new Set(state.history.map((v) => v.id));
  for (const v of page) if (!have.has(v.id)) state.history.push(v);
  state.historyDone = page.length < HISTORY_PAGE;
  renderHistory();
}

function reasonText(reason) {
  if (reason === "restore") return t("reason_restore");
  if (reason === "first") return t("reason_first");
  if (reason === "copy") return t("reason_copy");
  return t("reason_change");
}

function versionCard(v) {
  let changes;
  const lines = Array.isArray(v.lines) ? v.lines : [];
  if (v.reason === "first" || v.reason === "copy") changes = `<p class="muted">${esc(t("first_line"))}</p>`;
  else if (lines.length === 0) changes = `<p class="muted">${esc(t("no_lines"))}</p>`;
  else {
    const open = state.open.has(v.id);
    const shownLines = open ? lines : lines.slice(0, SHOWN_LINES);
    changes = `<ul class="changes">${shownLines.map((l) => `<li>${esc(l)}</li>`).join("")}</ul>`;
    if (!open && lines.length > SHOWN_LINES) {
      changes += `<button class="btn ghost small" type="button" data-more="${esc(v.id)}">${esc(t("more"))} (${lines.length - SHOWN_LINES})</button>`;
    }
  }
  return (
    `<div class="card version" data-version="${esc(v.id)}"><div class="row between">` +
    `<span><span class="when">${esc(fmtWhen(v.created_at))}</span> <span class="muted">· ${esc(v.device_name || "?")}</span></span>` +
    `<span><span class="badge">${esc(reasonText(v.reason))}</span>` +
    (v.current ? ` <span class="badge here">${esc(t("current"))}</span>` : "") +
    `</span></div>${changes}<div class="buttons">` +
    (v.current ? "" : `<button class="btn" type="button" data-back="${esc(v.id)}" data-when="${esc(v.created_at)}">${esc(t("go_back"))}</button>`) +
    `<button class="btn ghost" type="button" data-pin="${esc(v.id)}" data-pinned="${v.pinned ? 1 : 0}" title="${esc(t("pin_info"))}">${esc(
      t(v.pinned ? "unpin" : "pin"),
    )}</button></div></div>`
  );
}

function renderHistory() {
  const box = $("#versions");
  if (!box) return;
  if (state.history.length === 0) {
    box.innerHTML = `<div class="card muted">${esc(t("empty_history"))}</div>`;
    return;
  }
  box.innerHTML =
    state.history.map(versionCard).join("") +
    (state.historyDone ? "" : `<button class="btn" type="button" id="older">${esc(t("load_more"))}</button>`);
  for (const b of $$("[data-more]", box)) {
    b.addEventListener("click", () => {
      state.open.add(Number(b.dataset.more));
      renderHistory();
    });
  }
  for (const b of $$("[data-pin]", box)) {
    b.addEventListener("click", () => {
      const args = { id: Number(b.dataset.pin), pinned: b.dataset.pinned !== "1" };
      act(b, () => invoke("pin", args)).then(() => loadHistory(true), shown);
    });
  }
  for (const b of $$("[data-back]", box)) b.addEventListener("click", () => goBack(b));
  const older = $("#older", box);
  if (older) older.addEventListener("click", () => loadHistory(false));
}

async function goBack(button) {
  const when = fmtWhen(Number(button.dataset.when));
  if (!(await ask(t("confirm_go_back", { when }), t("go_back")))) return;
  const args = { channel: state.channel, version: Number(button.dataset.back) };
  act(button, () => invoke("go_back", args)).then((o) => {
    toast(o && o.outcome === "waiting_client" ? t("e_client_running") : t("went_back", { when }));
    return loadHistory(true);
  }, shown);
}

/* Profiles and the profile choice ---------------------------------- */

const NAME_MAX = 40;

function profileLines(p) {
  const lines = Array.isArray(p.lines) ? p.lines : [];
  if (lines.length === 0) return esc(t("pf_empty"));
  return lines
    .map((l) => {
      let text = t("pf_updated", { when: ago(l.updated_at), device: l.device_name || "?" });
      if (l.channel === "test") text += " (" + t("pf_test") + ")";
      return esc(text);
    })
    .join("<br>");
}

function usersLine(p) {
  const devices = Array.isArray(p.devices) ? p.devices : [];
  if (devices.length === 0) return esc(t("pf_unused"));
  return esc(t("pf_used_by", { list: devices.map((d) => d.name || "?").join(", ") }));
}

function newProfileCard(name) {
  return (
    `<div class="card" data-create><h2>${esc(t("pf_create"))}</h2><div class="row">` +
    `<input id="pf-name" class="btn grow" maxlength="${NAME_MAX}" value="${esc(name)}" placeholder="${esc(t("pf_name"))}">` +
    `<button class="btn primary" type="button" id="pf-create">${esc(t("pf_create_btn"))}</button></div>` +
    `<div class="error" id="pf-err"></div></div>`
  );
}

function cardError(el) {
  const card = el.closest("[data-profile]");
  return card ? $(".error", card) : null;
}

function wireProfiles(after) {
  const view = $("#view");
  for (const b of $$("[data-use]", view)) {
    b.addEventListener("click", async () => {
      const name = b.dataset.name;
      if (!(await ask(t("pf_confirm_use", { name }), t("pf_use")))) return;
      act(b, () => invoke("use_profile", { id: Number(b.dataset.use) }), cardError(b)).then((outs) => {
        const waiting = Array.isArray(outs) && outs.some((o) => o && o.outcome === "waiting_client");
        toast(waiting ? t("pf_waiting") : t("pf_done", { name }));
        return after();
      }, shown);
    });
  }
  const create = $("#pf-create", view);
  if (create) {
    create.addEventListener("click", () => {
      const name = $("#pf-name", view).value.trim();
      if (!name) return;
      act(create, () => invoke("new_profile", { name }), $("#pf-err", view)).then(() => {
        toast(t("pf_done", { name }));
        return after();
      }, shown);
    });
  }
}

function profileHead(p, current) {
  return `<h2 data-head>${esc(p.name)}${p.id === current ? ` <span class="badge here">${esc(t("pf_this"))}</span>` : ""}</h2>`;
}

function profileBody(p) {
  return `<p class="small muted">${profileLines(p)}</p><p class="small muted">${usersLine(p)}</p>`;
}

async function profilesView() {
  waitingCard("nav_profiles");
  let list;
  try {
    list = await act(null, () => invoke("profiles"));
  } catch (_) {
    return;
  }
  if (state.view !== "profiles" || (state.status && state.status.needs_profile)) return;
  const current = list.current === undefined ? null : list.current;
  const btn = (cls, key, attr, p) =>
    `<button class="btn${cls}" type="button" ${attr}="${esc(p.id)}" data-name="${esc(p.name)}">${esc(t(key))}</button>`;
  let html = `<div class="row" data-tiphost><h1>${esc(t("nav_profiles"))}</h1>${info(t("pf_info"))}</div>`;
  for (const p of list.profiles || []) {
    const mine = p.id === current;
    html +=
      `<div class="card" data-profile="${esc(p.id)}">${profileHead(p, current)}${profileBody(p)}<div class="buttons">` +
      (mine ? "" : btn(" primary", "pf_use_here", "data-use", p)) +
      btn("", "pf_rename", "data-rename", p) +
      btn("", "pf_duplicate", "data-dup", p) +
      (mine ? "" : btn(" danger", "pf_delete", "data-del", p)) +
      `</div><div class="error"></div></div>`;
  }
  html += newProfileCard(state.status.device_name);
  const view = $("#view");
  view.innerHTML = html;
  const again = () => profilesView();
  wireProfiles(again);
  for (const b of $$("[data-rename]", view)) {
    b.addEventListener("click", () => {
      const card = b.closest("[data-profile]");
      const head = $("[data-head]", card);
      head.outerHTML =
        `<div class="row" data-head><input class="btn grow" data-rename-field maxlength="${NAME_MAX}" value="${esc(b.dataset.name)}">` +
        `<button class="btn primary small" type="button" data-save>${esc(t("pf_save"))}</button></div>`;
      const input = $("[data-rename-field]", card);
      input.focus();
      const save = $("[data-save]", card);
      save.addEventListener("click", () => {
        act(save, () => invoke("rename_profile", { id: Number(b.dataset.rename), name: input.value }), cardError(save)).then(again, shown);
      });
    });
  }
  for (const b of $$("[data-dup]", view)) {
    b.addEventListener("click", () => {
      const args = { id: Number(b.dataset.dup), name: t("pf_copy_name", { name: b.dataset.name }) };
      act(b, () => invoke("duplicate_profile", args), cardError(b)).then(() => {
        toast(t("pf_created"));
        return again();
      }, shown);
    });
  }
  for (const b of $$("[data-del]", view)) {
    b.addEventListener("click", async () => {
      if (!(await ask(t("pf_confirm_delete", { name: b.dataset.name }), t("pf_delete")))) return;
      act(b, () => invoke("delete_profile", { id: Number(b.dataset.del) }), cardError(b)).then(again, shown);
    });
  }
}

// The profile choice that a computer new to an account must pass. Status
// events draw it again; while the choice is already on show it stays as it is
// until the new list arrives, and what the user typed as a new profile's name
// moves into the new drawing, so a sync never wipes it.
async function chooseProfile() {
  const gen = (state.choiceGen = (state.choiceGen || 0) + 1);
  if (!$("#view [data-choice]")) {
    waitingCard("pf_new_title");
  }
  let list;
  try {
    list = await act(null, () => invoke("profiles"));
  } catch (_) {
    return;
  }
  if (gen !== state.choiceGen || !state.status.needs_profile || state.view === "account") return;
  const restore = keepTyped($("#view"));
  let html = `<div data-choice><h1>${esc(t("pf_new_title"))}</h1><p class="muted">${esc(t("pf_new_info"))}</p>`;
  for (const p of list.profiles || []) {
    html +=
      `<div class="card" data-profile="${esc(p.id)}"><h2>${esc(p.name)}</h2>${profileBody(p)}` +
      `<div class="buttons"><button class="btn primary" type="button" data-use="${esc(p.id)}" data-name="${esc(p.name)}">${esc(t("pf_use"))}</button></div>` +
      `<div class="error"></div></div>`;
  }
  html += newProfileCard(state.status.device_name) + `</div>`;
  $("#view").innerHTML = html;
  if (restore) restore();
  wireProfiles(() => render());
}

/* What to back up -------------------------------------------------- */

async function choiceView() {
  $("#view").innerHTML = `<h1>${esc(t("choice_title"))}</h1><div class="card muted" id="parts">…</div>`;
  let choice;
  try {
    choice = await act(null, () => invoke("choice"));
  } catch (_) {
    return;
  }
  if (state.view !== "choice" || !$("#view #parts")) return;
  drawChoice(choice);
}

function drawChoice(choice) {
  const parts = Array.isArray(choice.parts) ? choice.parts : [];
  let html = `<h1>${esc(t("choice_title"))}</h1><div class="card" id="parts">`;
  for (const p of parts) {
    let why = t("p_" + p.part + "_i");
    if (!p.on && !p.locked) why += " " + t("off_info");
    html +=
      `<div class="opt" data-tiphost><span class="name">${esc(t("p_" + p.part))}</span>${info(why)}<span class="grow"></span>` +
      (p.locked ? `<button class="btn ghost" type="button" data-go="space">${ICON.lock} ${esc(t("get_space"))}</button>` : "") +
      `<label class="switch"><input type="checkbox" data-part="${esc(p.part)}"${p.on ? " checked" : ""}${p.locked ? " disabled" : ""}><span></span></label></div>`;
  }
  html += `</div>`;
  const shots = parts.find((p) => p.part === "screenshots");
  const picker = shots && !shots.locked;
  if (picker) html += `<div class="card" id="shots-pick"><h2>${esc(t("shots_choose"))}</h2><p class="small muted">…</p></div>`;
  html += `<h2>${esc(t("never_title"))}</h2><div class="card">`;
  for (const pair of Array.isArray(choice.fixed) ? choice.fixed : []) {
    html += `<div class="opt" data-tiphost><span class="lock">${ICON.lock}</span><span class="name">${esc(t(pair[0]))}</span>${info(t(pair[1]))}</div>`;
  }
  html += `</div>`;
  const view = $("#view");
  view.innerHTML = html;
  for (const box of $$("[data-part]", view)) {
    box.addEventListener("change", () => {
      const on = $$("[data-part]", view)
        .filter((b) => b.checked)
        .map((b) => b.dataset.part);
      act(null, () => invoke("set_choice", { parts: on })).then(
        () => toast(t("choice_saved")),
        shown,
      ).then(() => choiceView());
    });
  }
  if (picker) shotsPicker();
}

/* Screenshot picker ------------------------------------------------ */

function eventName(key) {
  return lookup("ev_" + key) !== null ? t("ev_" + key) : String(key);
}

// What a deletion with these skip sets removes from the cloud. Every picture
// sits in exactly one event row and one character row, so the rows cannot
// tell how the two sets overlap: the larger group sum can understate, while
// the sum of both, capped by all cloud pictures, never does. With one set
// empty the figure is exact.
function shotsEstimate(ov, skipEvents, skipChars) {
  const sum = (rows, skip, field) => rows.filter((r) => skip.includes(r.key)).reduce((a, r) => a + (Number(r[field]) || 0), 0);
  const all = (rows, field) => rows.reduce((a, r) => a + (Number(r[field]) || 0), 0);
  const ev = ov.events || [];
  const ch = ov.characters || [];
  const capN = Math.max(all(ev, "cloud"), all(ch, "cloud"));
  const capSize = Math.max(all(ev, "cloud_size"), all(ch, "cloud_size"));
  return {
    n: Math.min(sum(ev, skipEvents, "cloud") + sum(ch, skipChars, "cloud"), capN),
    size: Math.min(sum(ev, skipEvents, "cloud_size") + sum(ch, skipChars, "cloud_size"), capSize),
  };
}

async function shotsPicker() {
  const ov = await quiet(invoke("shots_overview"));
  if (!ov || !$("#shots-pick")) return;
  const filter = ov.filter || {};
  const skip = {
    events: Array.from(new Set(filter.skip_events || [])),
    characters: Array.from(new Set(filter.skip_characters || [])),
  };
  const draw = () => {
    const card = $("#shots-pick");
    if (!card) return;
    const est = shotsEstimate(ov, skip.events, skip.characters);
    const group = (titleKey, rows, kind) =>
      rows.length === 0
        ? ""
        : `<h3 class="small">${esc(t(titleKey))}</h3>` +
          rows
            .map(
              (r) =>
                `<label class="opt pick"><input type="checkbox" data-skip="${kind}" data-key="${esc(r.key)}"${skip[kind].includes(r.key) ? "" : " checked"}>` +
                ` <span class="name">${esc(kind === "events" ? eventName(r.key) : r.key)}</span>` +
                ` <span class="small muted">${esc(t("shots_counts", { here: r.here, cloud: r.cloud, size: fmtBytes(r.cloud_size) }))}</span></label>`,
            )
            .join("");
    const events = ov.events || [];
    let html = `<h2>${esc(t("shots_choose"))}</h2><p class="small muted">${esc(t(ov.on ? "shots_choose_info" : "shots_choose_off"))}</p>`;
    if (events.length === 0) html += `<p class="muted">${esc(t("no_shots_here"))}</p>`;
    else html += group("by_type", events, "events") + group("by_character", ov.characters || [], "characters");
    if (est.n > 0) {
      html += `<button class="btn danger" type="button" id="shots-delete">${esc(t("shots_delete", { n: est.n, size: fmtBytes(est.size) }))}</button>`;
    }
    card.innerHTML = html;
    for (const box of $$("[data-skip]", card)) {
      box.addEventListener("change", () => {
        const set = skip[box.dataset.skip];
        const key = box.dataset.key;
        const at = set.indexOf(key);
        if (box.checked && at >= 0) set.splice(at, 1);
        if (!box.checked && at < 0) set.push(key);
        act(null, () => invoke("set_shots_filter", { events: skip.events.slice(), characters: skip.characters.slice() })).then(() => {
          toast(t("choice_saved"));
          draw();
        }, shown);
      });
    }
    const del = $("#shots-delete", card);
    if (del) {
      del.addEventListener("click", async () => {
        const args = { events: skip.events.slice(), characters: skip.characters.slice() };
        const now = shotsEstimate(ov, args.events, args.characters);
        if (!(await ask(t("confirm_delete_shots", { n: now.n, size: fmtBytes(now.size) }), t("pf_delete")))) return;
        act(del, () => invoke("delete_cloud_shots", args)).then((r) => {
          toast(t("shots_deleted", { n: (r && r.removed) || 0, size: fmtBytes((r && r.freed) || 0) }));
          return shotsPicker();
        }, shown);
      });
    }
  };
  draw();
}

/* Cloud space ------------------------------------------------------ */

// The game's official web site, which the verification texts name.
const GAME_SITE = "https://www.orvel.com";
const MB = 1024 * 1024;
const WAYS = { character: "w_character", "2fa": "w_2fa", second_pc: "w_second_pc", invite: "w_invite", invited: "w_invited" };
const SUGGESTED = 6;

function wayPart(w, shots, verified, suggestions) {
  const worth = Number(w.worth) || 0;
  if (w.way === "character") {
    let html = verified
      .map(
        (c) =>
          `<div class="row line"><span class="ico ok">${ICON.check}</span><span class="grow">${esc(c.name)}</span>` +
          `<button class="btn small" type="button" data-unverify="${esc(c.name)}">${esc(t("v_remove"))}</button></div>`,
      )
      .join("");
    html +=
      `<div class="row"><input id="v-name" class="btn grow v-name" list="v-names" placeholder="${esc(t("v_name"))}">` +
      `<datalist id="v-names">${suggestions.map((n) => `<option value="${esc(n)}">`).join("")}</datalist>` +
      `<button class="btn primary" type="button" id="v-get">${esc(t("v_get_code"))}</button></div>`;
    if (suggestions.length > 0) {
      html +=
        `<p class="small muted">${esc(t("v_found_in_shots"))} ` +
        suggestions
          .slice(0, SUGGESTED)
          .map((n) => `<a href="#" data-suggest="${esc(n)}">${esc(n)}</a>`)
          .join(", ") +
        `</p>`;
    }
    return html + `<div id="v-box"></div><div class="error" id="v-err"></div>`;
  }
  if (w.way === "2fa" && worth > 0) return `<button class="btn" type="button" data-go="account">${esc(t("go_2fa"))}</button>`;
  if (w.way === "second_pc" && worth > 0) return `<p class="small">${esc(t("second_pc_info"))}</p>`;
  if (w.way === "invite") {
    let html =
      `<p class="small">${esc(t("invite_info"))}</p><div class="row"><span class="code">${esc(shots.invite)}</span>` +
      `<button class="btn" type="button" id="copy-invite">${esc(t("copy"))}</button></div>`;
    if (Number(shots.invites_pending) > 0) html += `<p class="small muted">${esc(tn("invite_pending", Number(shots.invites_pending)))}</p>`;
    return html;
  }
  return "";
}

async function spaceView() {
  waitingCard("space_title");
  const [me, chars, names] = await Promise.all([quiet(invoke("me")), quiet(invoke("characters")), quiet(invoke("screenshot_names"))]);
  if (!me || state.view !== "space") return;
  const shots = me.shots || {};
  const limit = Number(shots.limit) || 0;
  const used = Number(shots.used) || 0;
  const pct = limit > 0 ? Math.min(100, Math.round((used * 100) / limit)) : 0;
  const verified = chars && Array.isArray(chars.characters) ? chars.characters : [];
  const known = new Set(verified.map((c) => String(c.name).toLowerCase()));
  const suggestions = (Array.isArray(names) ? names : []).filter((n) => !known.has(String(n).toLowerCase()));
  let html =
    `<h1>${esc(t("space_title"))}</h1><div class="card"><div class="row between">` +
    `<b>${esc(limit > 0 ? t("space_of", { used: fmtBytes(used), limit: fmtBytes(limit) }) : t("space_zero"))}</b>` +
    `<span class="small muted">${esc(t("space_max", { max: fmtBytes(shots.max) }))}</span></div>` +
    `<div class="meter"><i style="width:${pct}%"></i></div></div><div class="card">`;
  for (const w of Array.isArray(shots.ways) ? shots.ways : []) {
    const worth = Number(w.worth) || 0;
    const label = WAYS[w.way] ? t(WAYS[w.way]) : String(w.way);
    const mb =
      worth > 0
        ? `<span class="mb">+${esc(fmtMB(worth))}</span>`
        : `<span class="mb done">${esc(t("w_earned", { mb: fmtMB(Number(w.earned) || 0) }))}</span>`;
    html += `<div class="way" data-way="${esc(w.way)}"><div class="grow stack"><b>${esc(label)}</b>${wayPart(w, shots, verified, suggestions)}</div>${mb}</div>`;
  }
  html += `</div>`;
  const view = $("#view");
  view.innerHTML = html;
  const copyInvite = $("#copy-invite", view);
  if (copyInvite) copyInvite.addEventListener("click", () => copy(shots.invite));
  for (const a of $$("[data-suggest]", view)) {
    a.addEventListener("click", (ev) => {
      ev.preventDefault();
      $("#v-name", view).value = a.dataset.suggest;
    });
  }
  for (const b of $$("[data-unverify]", view)) {
    b.addEventListener("click", () => {
      act(b, () => invoke("remove_character", { name: b.dataset.unverify })).then(() => spaceView(), shown);
    });
  }
  const get = $("#v-get", view);
  if (get) {
    get.addEventListener("click", () => {
      const name = $("#v-name", view).value.trim();
      if (!name) return;
      act(get, () => invoke("verify_character", { name }), $("#v-err", view)).then((v) => {
        if (v && v.verified) return spaceView();
        state.verify = v;
        showVerify();
        return undefined;
      }, shown);
    });
  }
  if (state.verify) showVerify();
}

function showVerify() {
  const box = $("#v-box");
  const v = state.verify;
  if (!box || !v) return;
  box.innerHTML =
    `<div class="tip"><p>${esc(t("v_steps"))}</p><div class="row"><span class="code">${esc(v.code)}</span>` +
    `<button class="btn" type="button" id="v-copy">${esc(t("copy"))}</button>` +
    `<button class="btn" type="button" id="v-open">${esc(t("v_open"))}</button>` +
    `<button class="btn primary" type="button" id="v-check">${esc(t("v_check"))}</button></div>` +
    `<p class="small muted" id="v-wait"></p></div>`;
  $("#v-copy", box).addEventListener("click", () => copy(v.code));
  $("#v-open", box).addEventListener("click", () => openUrl(GAME_SITE + "/account/?subtopic=accountmanagement"));
  $("#v-check", box).addEventListener("click", (ev) => check(ev.currentTarget));
}

function stopCountdown() {
  if (state.timer !== null) clearInterval(state.timer);
  state.timer = null;
}

async function check(button) {
  stopCountdown();
  if (!state.verify) return;
  let v;
  try {
    v = await act(button, () => invoke("check_character", { name: state.verify.name }), $("#v-err"));
  } catch (_) {
    return;
  }
  if (v && v.verified) {
    state.verify = null;
    toast(t("v_ok", { name: v.name }));
    spaceView();
    return;
  }
  const retry = v ? Number(v.retry_after) || 0 : 0;
  const notYet = v && v.error === "not_yet";
  if (notYet || retry) {
    let left = retry || 60;
    const tick = () => {
      const line = $("#v-wait");
      if (!line) {
        stopCountdown();
        return;
      }
      const wait = t("v_not_yet", { s: left });
      line.textContent = notYet ? wait : t("v_not_found") + " " + wait;
      left -= 1;
      if (left < 0) {
        stopCountdown();
        check(null);
      }
    };
    tick();
    if (left >= 0) state.timer = setInterval(tick, 1000);
    return;
  }
  const err = $("#v-err");
  if (err) err.textContent = t("v_not_found");
}

/* Account ---------------------------------------------------------- */

const LANGS = [
  ["pt", "Português"],
  ["en", "English"],
  ["es", "Español"],
  ["pl", "Polski"],
];
const CODES_FILE = "orvel-backup-recovery-codes.txt";

function options(list, chosen) {
  return list.map(([v, label]) => `<option value="${esc(v)}"${v === chosen ? " selected" : ""}>${esc(label)}</option>`).join("");
}

// The QR image comes as a whole SVG document from the native side; only its
// drawing elements and their geometry go into the page.
const QR_TAGS = new Set(["svg", "rect", "path", "g"]);
const QR_ATTRS = new Set(["viewBox", "width", "height", "x", "y", "d", "fill", "stroke", "shape-rendering", "xmlns", "transform"]);

function qrMarkup(text) {
  const doc = new DOMParser().parseFromString(String(text || ""), "image/svg+xml");
  const root = doc.documentElement;
  if (!root || root.localName !== "svg") return "";
  const walk = (el) => {
    for (const child of Array.from(el.children)) {
      if (!QR_TAGS.has(child.localName)) child.remove();
      else walk(child);
    }
    for (const a of Array.from(el.attributes)) {
      if (!QR_ATTRS.has(a.name) || /^\s*(javascript|data):/i.test(a.value)) el.removeAttribute(a.name);
    }
  };
  walk(root);
  return new XMLSerializer().serializeToString(root);
}

async function accountView() {
  waitingCard("nav_account");
  const soft = (p) => quiet(p);
  const [me, devices, chars, auto, settings, version] = await Promise.all([
    soft(invoke("me")),
    soft(invoke("devices")),
    soft(invoke("local_characters")),
    soft(invoke("autostart", { on: null })),
    soft(invoke("settings")),
    soft(invoke("app_version")),
  ]);
  if (!me || !settings || state.view !== "account") return;
  state.settings = settings;
  const ver = version === undefined || version === null ? "?" : String(version);
  const field = (key, inner) => `<label class="field"><span>${esc(t(key))}</span>${inner}</label>`;
  let html = `<h1>${esc(me.user)}</h1><p class="muted">${esc(me.email || "")}</p>`;
  html +=
    `<div class="card">` +
    field("acc_device", `<input id="device" maxlength="60" value="${esc(settings.device_name)}">`) +
    field("acc_lang", `<select id="lang"><option value="">${esc(t("lang_auto"))}</option>${options(LANGS, settings.lang)}</select>`) +
    `<div class="opt" data-tiphost><span class="name">${esc(t("acc_autostart"))}</span>${info(t("acc_autostart_i"))}<span class="grow"></span>` +
    `<label class="switch"><input type="checkbox" id="autostart"${auto === true ? " checked" : ""}><span></span></label></div>` +
    field(
      "acc_theme",
      `<select id="theme">${options(
        ["system", "light", "dark"].map((v) => [v, t("acc_theme_" + v)]),
        settings.theme || "system",
      )}</select>`,
    ) +
    field(
      "acc_close",
      `<select id="close-action">${options(
        ["ask", "tray", "quit"].map((v) => [v, t("acc_close_" + v)]),
        settings.close_action || "ask",
      )}</select>`,
    ) +
    `<div class="row between"><span class="muted">${esc(t("version", { v: ver }))}</span>` +
    `<button class="btn" type="button" id="check-update">${esc(t("check_updates"))}</button></div></div>`;
  html +=
    `<div class="card" id="totp"><h2>${esc(t("acc_2fa"))} <span class="badge${me.totp ? " here" : ""}">${esc(t(me.totp ? "acc_2fa_on" : "acc_2fa_off"))}</span></h2>` +
    `<div id="totp-body"><button class="btn${me.totp ? "" : " primary"}" type="button" id="totp-btn">${esc(t(me.totp ? "turn_off" : "turn_on"))}</button></div>` +
    `<div class="error" id="totp-err"></div></div>`;
  html += `<div class="card"><h2>${esc(t("acc_devices"))}</h2>`;
  for (const d of Array.isArray(devices) ? devices : []) {
    html +=
      `<div class="row between line"><div><div>${esc(d.name || "?")}${d.current ? ` <span class="badge here">${esc(t("this_device"))}</span>` : ""}</div>` +
      `<div class="small muted">${esc(d.os || "")} · ${esc(t("last_seen", { when: ago(d.last_seen) }))}</div></div>` +
      (d.current ? "" : `<button class="btn danger" type="button" data-revoke="${esc(d.id)}" data-name="${esc(d.name || "?")}">${esc(t("revoke"))}</button>`) +
      `</div>`;
  }
  html += `</div>`;
  if (Array.isArray(chars) && chars.length > 0) {
    html += `<div class="card"><div class="row" data-tiphost><h2>${esc(t("acc_characters"))}</h2>${info(t("acc_characters_i"))}</div>`;
    for (const c of chars) {
      html +=
        `<div class="row line"><span class="muted" style="width:110px">#${esc(c.id)}</span>` +
        `<input class="btn grow" data-nick="${esc(c.id)}" value="${esc(c.nickname || "")}" placeholder="${esc(t("v_name"))}"></div>`;
    }
    html += `</div>`;
  }
  html +=
    `<div class="card"><h2>${esc(t("acc_password"))}</h2>` +
    field("f_old_password", `<input id="pw-old" type="password" autocomplete="current-password">`) +
    field("f_new_password", `<input id="pw-new" type="password" autocomplete="new-password">`) +
    `<button class="btn" type="button" id="pw-btn">${esc(t("change_password_btn"))}</button><div class="error" id="pw-err"></div></div>`;
  html +=
    `<div class="card"><h2>${esc(t("acc_email"))}</h2>` +
    field("f_email", `<input id="em-new" type="email" value="${esc(me.email || "")}">`) +
    field("f_password", `<input id="em-pw" type="password" autocomplete="current-password">`) +
    `<button class="btn" type="button" id="em-btn">${esc(t("acc_email"))}</button><div class="error" id="em-err"></div></div>`;
  html += `<button class="btn danger" type="button" id="logout">${esc(t("logout"))}</button>`;
  const view = $("#view");
  view.innerHTML = html;
  wireAccount(view, me, ver);
}

function wireAccount(view, me, ver) {
  const savedToast = () => toast(t("saved"));
  $("#device", view).addEventListener("change", (ev) => {
    quiet(invoke("set_device_name", { name: ev.target.value }).then(savedToast));
  });
  $("#lang", view).addEventListener("change", (ev) => {
    const lang = ev.target.value === "" ? null : ev.target.value;
    quiet(
      invoke("set_lang", { lang }).then(() => {
        if (state.settings) state.settings.lang = lang;
        setLang(lang);
        render();
      }),
    );
  });
  $("#autostart", view).addEventListener("change", (ev) => {
    act(null, () => invoke("autostart", { on: ev.target.checked })).then(savedToast, shown);
  });
  $("#theme", view).addEventListener("change", (ev) => setTheme(ev.target.value));
  $("#close-action", view).addEventListener("change", (ev) => {
    const action = ev.target.value;
    quiet(
      invoke("set_close_action", { action }).then(() => {
        if (state.settings) state.settings.close_action = action;
        savedToast();
      }),
    );
  });
  $("#check-update", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("update_check")).then((u) => {
      if (u) {
        state.update = u;
        renderBanner();
        toast(t("up_available", { v: u.version }));
      } else {
        toast(t("up_none", { v: ver }));
      }
    }, shown);
  });
  for (const b of $$("[data-revoke]", view)) {
    b.addEventListener("click", async () => {
      if (!(await ask(t("confirm_revoke", { name: b.dataset.name }), t("revoke")))) return;
      act(b, () => invoke("revoke_device", { id: Number(b.dataset.revoke) })).then(() => accountView(), shown);
    });
  }
  for (const input of $$("[data-nick]", view)) {
    input.addEventListener("change", () => {
      quiet(invoke("set_nickname", { id: input.dataset.nick, name: input.value }).then(savedToast));
    });
  }
  $("#pw-btn", view).addEventListener("click", (ev) => {
    const old = $("#pw-old", view);
    const neu = $("#pw-new", view);
    act(ev.currentTarget, () => invoke("change_password", { old: old.value, new: neu.value }), $("#pw-err", view)).then(() => {
      savedToast();
      old.value = "";
      neu.value = "";
    }, shown);
  });
  $("#em-btn", view).addEventListener("click", (ev) => {
    const args = { password: $("#em-pw", view).value, email: $("#em-new", view).value };
    act(ev.currentTarget, () => invoke("change_email", args), $("#em-err", view)).then(savedToast, shown);
  });
  $("#logout", view).addEventListener("click", async () => {
    if (!(await ask(t("confirm_logout"), t("logout")))) return;
    quiet(invoke("logout"));
  });
  $("#totp-btn", view).addEventListener("click", (ev) => {
    if (me.totp) {
      totpOff();
      return;
    }
    act(ev.currentTarget, () => invoke("totp_setup"), $("#totp-err")).then(totpOn, shown);
  });
}

function totpOn(setup) {
  const body = $("#totp-body");
  if (!body || !setup) return;
  body.innerHTML =
    `<p class="muted">${esc(t("totp_scan"))}</p><div class="row">` +
    `<div class="qr" style="width:180px">${qrMarkup(setup.qr_svg)}</div>` +
    `<div class="stack grow"><div class="code small">${esc(setup.secret)}</div>` +
    `<label class="field"><span>${esc(t("f_otp"))}</span><input id="totp-code" inputmode="numeric" autocomplete="one-time-code" maxlength="6"></label>` +
    `<button class="btn primary" type="button" id="totp-ok">${esc(t("turn_on"))}</button></div></div>`;
  $("#totp-ok", body).addEventListener("click", (ev) => {
    const code = $("#totp-code", body).value;
    act(ev.currentTarget, () => invoke("totp_enable", { code }), $("#totp-err")).then(showCodes, shown);
  });
}

function codesFile(codes) {
  const user = (state.status && state.status.user) || "";
  const when = new Intl.DateTimeFormat(LANG, { dateStyle: "medium", timeStyle: "short" }).format(new Date());
  return [t("codes_file_title"), user + " · " + when, "", ...codes, "", t("totp_codes")].join("\n") + "\n";
}

function showCodes(list) {
  const body = $("#totp-body");
  if (!body) return;
  const codes = (Array.isArray(list) ? list : []).map(String);
  body.innerHTML =
    `<p>${esc(t("totp_codes"))}</p><div class="code codes">${codes.map((c) => `<div>${esc(c)}</div>`).join("")}</div>` +
    `<div class="buttons"><button class="btn primary" type="button" id="save-codes">${esc(t("codes_download"))}</button>` +
    `<button class="btn" type="button" id="copy-codes">${esc(t("copy"))}</button>` +
    `<button class="btn" type="button" id="totp-done">OK</button></div>`;
  $("#copy-codes", body).addEventListener("click", () => copy(codes.join("\n")));
  $("#save-codes", body).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("save_text", { name: CODES_FILE, content: codesFile(codes) })).then(
      (path) => toast(t("codes_saved", { path })),
      shown,
    );
  });
  $("#totp-done", body).addEventListener("click", () => accountView());
}

function totpOff() {
  const body = $("#totp-body");
  if (!body) return;
  body.innerHTML =
    `<label class="field"><span>${esc(t("f_password"))}</span><input id="totp-pw" type="password" autocomplete="current-password"></label>` +
    `<label class="field"><span>${esc(t("f_otp"))}</span><input id="totp-code" inputmode="numeric" autocomplete="one-time-code"></label>` +
    `<button class="btn danger" type="button" id="totp-off">${esc(t("turn_off"))}</button>`;
  $("#totp-off", body).addEventListener("click", (ev) => {
    const args = { password: $("#totp-pw", body).value, code: $("#totp-code", body).value };
    act(ev.currentTarget, () => invoke("totp_disable", args), $("#totp-err")).then(() => accountView(), shown);
  });
}

/* Market browsing -------------------------------------------------- */

const VOCATIONS = ["knight", "paladin", "sorcerer", "druid", "monk"];
const VOC_NAMES = { knight: "Knight", paladin: "Paladin", sorcerer: "Sorcerer", druid: "Druid", monk: "Monk" };
const TYPE_TAGS = ["hunt", "pvp", "war", "boss", "team", "solo", "quest", "training", "beginner", "minimal", "performance"];
const MARKET_PARTS = ["hotkeys", "options", "characters", "minimap"];
const HEART = svg(
  '<path d="M12 20.5s-7.6-4.5-9.4-9.3C1.2 7.6 3.4 4 7 4c2.1 0 3.6 1.1 4.4 2.6.3.5 1 .5 1.2 0C13.4 5.1 14.9 4 17 4c3.6 0 5.8 3.6 4.4 7.2-1.8 4.8-9.4 9.3-9.4 9.3z"/>',
  'class="mi" fill="currentColor"',
);
const DOWN = svg('<path d="M12 3v12m-5-5 5 5 5-5M4 19h16"/>', 'class="mi" ' + STROKE(2.4) + ' stroke-linejoin="round"');

function tagText(tag) {
  return TYPE_TAGS.includes(tag) ? t("tag_" + tag) : String(tag);
}

function levelText(it) {
  const min = Number(it.level_min) || 0;
  const max = Number(it.level_max) || 0;
  if (min && max) return t("mk_level_range", { min, max });
  if (min) return t("mk_level_from", { min });
  if (max) return t("mk_level_upto", { max });
  return t("mk_level_any");
}

function partIcons(parts) {
  return (Array.isArray(parts) ? parts : [])
    .filter((p) => MARKET_PARTS.includes(p))
    .map((p) => `<img class="part" src="items/${p}.png" alt="${esc(t("mp_" + p))}" title="${esc(t("mp_" + p))}">`)
    .join("");
}

function stats(it) {
  return (
    `<span class="mstats"><span title="${esc(t("mk_likes"))}"${it.liked ? ' class="liked"' : ""}>${HEART} ${esc(it.likes || 0)}</span>` +
    `<span title="${esc(t("mk_downloads"))}">${DOWN} ${esc(it.downloads || 0)}</span></span>`
  );
}

function chips(it, most) {
  const list = [
    ...(Array.isArray(it.vocations) ? it.vocations : []).map((v) => `<span class="chip voc">${esc(VOC_NAMES[v] || v)}</span>`),
    ...(Array.isArray(it.tags) ? it.tags : []).map((g) => `<span class="chip">${esc(tagText(g))}</span>`),
  ];
  if (list.length === 0) return "";
  const cut = most !== undefined && list.length > most;
  const shownChips = cut ? list.slice(0, most) : list;
  return `<div class="chips">${shownChips.join("")}${cut ? `<span class="chip more">+${list.length - most}</span>` : ""}</div>`;
}

function marketCard(it, extra) {
  return (
    `<div class="card mcard" data-open="${esc(it.id)}" tabindex="0"><div class="row between"><span class="parts">${partIcons(it.parts)}</span>${stats(it)}</div>` +
    `<h3>${esc(it.name)}</h3><p class="small muted">${esc(t("mk_by", { author: it.author }))} · ${esc(levelText(it))}</p>` +
    chips(it, 4) +
    (extra || "") +
    `</div>`
  );
}

function marketView() {
  const m = state.market;
  if (m.edit) return marketForm();
  if (m.detail) return marketDetail(m.detail);
  $("#view").innerHTML =
    `<div class="row between"><h1>${esc(t("nav_market"))}</h1>` +
    `<button class="btn primary" type="button" id="mk-publish">${esc(t("mk_publish"))}</button></div>` +
    `<div class="tabs">` +
    ["explore", "mine"].map((tab) => `<button type="button" data-mtab="${tab}" aria-selected="${m.tab === tab}">${esc(t("mk_" + tab))}</button>`).join("") +
    `</div><div id="mk-body"><div class="card muted">…</div></div>`;
  for (const b of $$("[data-mtab]")) {
    b.addEventListener("click", () => {
      m.tab = b.dataset.mtab;
      marketView();
    });
  }
  $("#mk-publish").addEventListener("click", () => {
    m.edit = { id: null, content: true };
    render();
  });
  return m.tab === "mine" ? marketMine() : marketExplore();
}

function marketExplore() {
  const m = state.market;
  const body = $("#mk-body");
  if (!body) return undefined;
  body.innerHTML =
    `<div class="card filters"><input id="mk-q" type="search" placeholder="${esc(t("mk_search_ph"))}" value="${esc(m.q)}">` +
    `<select id="mk-voc"><option value="">${esc(t("mk_any_vocation"))}</option>${options(
      VOCATIONS.map((v) => [v, VOC_NAMES[v]]),
      m.vocation,
    )}</select>` +
    `<input id="mk-level" type="number" min="1" max="5000" placeholder="${esc(t("mk_level"))}" value="${esc(m.level)}">` +
    `<select id="mk-sort">${options(
      ["popular", "likes", "new"].map((s) => [s, t("mk_sort_" + s)]),
      m.sort,
    )}</select></div>` +
    `<div id="mk-tags" class="chips"></div><div id="mk-list" class="mgrid"></div><div id="mk-more" class="buttons"></div>`;
  // A fresh drawing starts again from the first page under the filters shown.
  m.page = 1;
  let timer = null;
  const search = () => {
    clearTimeout(timer);
    const level = $("#mk-level", body);
    m.q = $("#mk-q", body).value.trim();
    m.vocation = $("#mk-voc", body).value;
    m.sort = $("#mk-sort", body).value;
    m.level = level.value !== "" && !Number.isNaN(level.valueAsNumber) ? level.value : "";
    m.page = 1;
    loadMarketList(false);
  };
  $("#mk-q", body).addEventListener("input", () => {
    clearTimeout(timer);
    timer = setTimeout(search, 350);
  });
  for (const id of ["#mk-voc", "#mk-sort", "#mk-level"]) $(id, body).addEventListener("change", search);
  quiet(invoke("market_tags")).then((tags) => {
    const row = $("#mk-tags");
    if (!row || !Array.isArray(tags)) return;
    row.innerHTML = tags
      .map((g) => `<button type="button" class="chip${g === m.tag ? " on" : ""}" data-tag="${esc(g)}">${esc(tagText(g))}</button>`)
      .join("");
    for (const b of $$("[data-tag]", row)) {
      b.addEventListener("click", () => {
        m.tag = m.tag === b.dataset.tag ? "" : b.dataset.tag;
        m.page = 1;
        marketExplore();
      });
    }
  });
  return loadMarketList(false);
}

// Every search carries a generation: a new search (new filters, page 1) makes
// every answer still on its way stale, and "more" only appends the answer of
// the page that was asked last under the current filters.
async function loadMarketList(more) {
  const m = state.market;
  const gen = (m.gen = (m.gen || 0) + 1);
  const query = { q: m.q, vocation: m.vocation, level: m.level ? String(m.level) : "", sort: m.sort, tag: m.tag, page: String(m.page) };
  let res;
  try {
    res = await act(null, () => invoke("market_search", { query }));
  } catch (_) {
    if (more && gen === m.gen) {
      m.page -= 1;
      drawMoreButton(true);
    }
    return;
  }
  if (gen !== m.gen) return;
  const grid = $("#mk-list");
  if (!grid) return;
  const items = res && Array.isArray(res.items) ? res.items : [];
  if (more) grid.insertAdjacentHTML("beforeend", items.map((it) => marketCard(it)).join(""));
  else grid.innerHTML = items.length ? items.map((it) => marketCard(it)).join("") : `<div class="card muted">${esc(t("mk_empty"))}</div>`;
  bindCards(grid);
  const shownCount = ((Number(res.page) || 1) - 1) * (Number(res.per_page) || 0) + items.length;
  drawMoreButton(shownCount < (Number(res.total) || 0));
}

function drawMoreButton(show) {
  const row = $("#mk-more");
  if (!row) return;
  row.innerHTML = show ? `<button class="btn" type="button" id="mk-more-btn">${esc(t("mk_more"))}</button>` : "";
  const btn = $("#mk-more-btn", row);
  if (!btn) return;
  btn.addEventListener("click", () => {
    // One page at a time: the button comes back with the answer.
    row.innerHTML = "";
    state.market.page += 1;
    loadMarketList(true);
  });
}

// The product's web site, where every market item has a page of its own.
const SITE = "https://orvelbackup.com";

const boundCards = new WeakSet();

function bindCards(root) {
  for (const card of $$("[data-open]", root)) {
    if (boundCards.has(card)) continue;
    boundCards.add(card);
    const open = (ev) => {
      if (ev.target instanceof Element && ev.target.closest("button, a")) return;
      state.market.detail = Number(card.dataset.open);
      render();
    };
    card.addEventListener("click", open);
    card.addEventListener("keydown", (ev) => {
      if (ev.key === "Enter") open(ev);
    });
  }
}

async function marketMine() {
  // The tab drawn when the answer comes may be another one by then (explore,
  // an item page): a late answer must not draw the mine list over it.
  const body = $("#mk-body");
  let mine;
  try {
    mine = await act(null, () => invoke("market_mine"));
  } catch (_) {
    return;
  }
  if (!mine || !body || body !== $("#mk-body") || state.market.tab !== "mine") return;
  const applied = mine.applied || {};
  const attached = Array.isArray(mine.attached) ? mine.attached : [];
  const published = Array.isArray(mine.published) ? mine.published : [];
  const attachedCards = attached.map((it) => {
    const done = Number(applied[String(it.id)] || 0) >= Number(it.content_at || 0);
    const button = done
      ? `<button class="btn" type="button" data-apply="${esc(it.id)}">${esc(t("mk_apply_again"))}</button>` +
        `<span class="small ok">${esc(t("mk_applied_here"))}</span>`
      : `<button class="btn primary" type="button" data-apply="${esc(it.id)}">${esc(t("mk_apply"))}</button>`;
    return marketCard(it, `<div class="buttons">${button}</div>`);
  });
  const publishedCards = published.map((it) =>
    marketCard(
      it,
      (it.hidden ? `<p class="small error">${esc(t("mk_hidden"))}</p>` : "") +
        `<div class="buttons"><button class="btn" type="button" data-edit="${esc(it.id)}">${esc(t("mk_edit"))}</button>` +
        `<button class="btn" type="button" data-update="${esc(it.id)}">${esc(t("mk_update_content"))}</button></div>`,
    ),
  );
  const grid = (cards, none) => (cards.length ? `<div class="mgrid">${cards.join("")}</div>` : `<div class="card small muted">${esc(t(none))}</div>`);
  body.innerHTML =
    `<div class="row" data-tiphost><h2>${esc(t("mk_attached"))}</h2>${info(t("mk_attached_i"))}</div>` +
    grid(attachedCards, "mk_attached_none") +
    `<h2>${esc(t("mk_published"))}</h2>` +
    grid(publishedCards, "mk_published_none");
  bindCards(body);
  for (const b of $$("[data-apply]", body)) {
    b.addEventListener("click", () => applyDialog(attached.find((it) => String(it.id) === b.dataset.apply)));
  }
  const edit = (id, content) => {
    state.market.edit = { id: Number(id), content };
    render();
  };
  for (const b of $$("[data-edit]", body)) b.addEventListener("click", () => edit(b.dataset.edit, false));
  for (const b of $$("[data-update]", body)) b.addEventListener("click", () => edit(b.dataset.update, true));
}

function backButton() {
  return `<button class="btn ghost" type="button" id="mk-back">← ${esc(t("nav_market"))}</button>`;
}

function wireBack() {
  const b = $("#mk-back");
  if (b) {
    b.addEventListener("click", () => {
      state.market.detail = null;
      render();
    });
  }
}

function contentLine(part, s) {
  const sum = s || {};
  if (part === "hotkeys") return t("mk_sets", { sets: (Array.isArray(sum.hotkey_sets) ? sum.hotkey_sets : []).join(", ") });
  if (part === "options") return tn("mk_options_n", Number(sum.options) || 0);
  if (part === "characters") return tn("mk_files_n", Number(sum.character_files) || 0);
  if (part === "minimap") return tn("mk_files_n", Number(sum.minimap_files) || 0) + (sum.markers ? " · " + t("mk_markers") : "");
  return "";
}

async function marketDetail(id) {
  const view = $("#view");
  view.innerHTML = backButton() + `<div class="card muted" style="margin-top:12px">…</div>`;
  wireBack();
  const main = $("main");
  if (main) main.scrollTop = 0;
  let it = null;
  try {
    it = await act(null, () => invoke("market_get", { id }));
  } catch (_) {
    it = null;
  }
  if (state.market.detail !== id || state.view !== "market" || state.market.edit) return;
  if (!it) {
    view.innerHTML = backButton() + `<div class="card muted">${esc(t("mk_gone"))}</div>`;
    wireBack();
    return;
  }
  const parts = (Array.isArray(it.parts) ? it.parts : []).filter((p) => MARKET_PARTS.includes(p));
  const rows = parts
    .map(
      (p) =>
        `<div class="row line"><img class="part" src="items/${p}.png" alt=""><div><b>${esc(t("mp_" + p))}</b>` +
        `<div class="small muted">${esc(contentLine(p, it.summary))}</div></div></div>`,
    )
    .join("");
  let meta = `${esc(t("mk_by", { author: it.author }))} · ${esc(levelText(it))}`;
  if (it.forked_from) meta += ` · ${esc(t("mk_based_on"))} <a href="#" data-open-id="${esc(it.forked_from)}">${esc(it.forked_name || "?")}</a>`;
  const desc = it.description ? `<div class="card desc">${esc(it.description).replace(/\r?\n/g, "<br>")}</div>` : "";
  view.innerHTML =
    backButton() +
    `<div class="row between" style="margin-top:14px"><span class="parts big">${partIcons(parts)}</span>` +
    `<span class="row"><button type="button" id="mk-like" class="heart${it.liked ? " on" : ""}" title="${esc(t(it.liked ? "mk_unlike" : "mk_like"))}">${HEART} ${esc(it.likes || 0)}</button>` +
    `<span class="mstats" title="${esc(t("mk_downloads"))}">${DOWN} ${esc(it.downloads || 0)}</span></span></div>` +
    `<h1>${esc(it.name)}</h1><p class="muted">${meta}</p>${chips(it)}${desc}` +
    `<div class="card"><h2>${esc(t("mk_contents"))}</h2>${rows}<p class="small muted" style="margin-top:8px">${esc(t("mk_size", { size: fmtBytes(it.size) }))}</p></div>` +
    `<div class="buttons"><button class="btn primary" type="button" id="mk-apply">${esc(t("mk_apply"))}</button>` +
    `<button class="btn" type="button" id="mk-attach">${esc(t(it.attached ? "mk_detach" : "mk_attach"))}</button>` +
    `<button class="btn" type="button" id="mk-fork">${esc(t("mk_fork"))}</button>` +
    `<button class="btn ghost" type="button" id="mk-site">${esc(t("mk_site"))}</button></div>` +
    (it.mine
      ? `<div class="card" style="margin-top:16px"><h2>${esc(t("mk_yours"))}</h2>` +
        (it.hidden ? `<p class="small error">${esc(t("mk_hidden"))}</p>` : "") +
        `<div class="buttons"><button class="btn" type="button" id="mk-edit">${esc(t("mk_edit"))}</button>` +
        `<button class="btn" type="button" id="mk-update">${esc(t("mk_update_content"))}</button>` +
        `<button class="btn danger" type="button" id="mk-delete">${esc(t("mk_delete"))}</button></div></div>`
      : "");
  wireBack();
  const again = () => marketDetail(id);
  $("#mk-like", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("market_like", { id, on: !it.liked })).then(again, shown);
  });
  $("#mk-attach", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("market_attach", { id, on: !it.attached })).then(() => {
      toast(t(it.attached ? "mk_detached" : "mk_attached_ok"));
      state.mkHome = undefined;
      return again();
    }, shown);
  });
  $("#mk-fork", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("market_fork", { id })).then((nid) => {
      toast(t("mk_forked"));
      // The copy is the user's own: its details form opens at once.
      state.market.detail = Number(nid);
      state.market.edit = { id: Number(nid), content: false };
      render();
    }, shown);
  });
  $("#mk-site", view).addEventListener("click", () => openUrl(SITE + "/market/" + id));
  $("#mk-apply", view).addEventListener("click", () => applyDialog(it));
  const edit = (content) => {
    state.market.edit = { id, content };
    render();
  };
  const editBtn = $("#mk-edit", view);
  if (editBtn) editBtn.addEventListener("click", () => edit(false));
  const updateBtn = $("#mk-update", view);
  if (updateBtn) updateBtn.addEventListener("click", () => edit(true));
  const based = $("[data-open-id]", view);
  if (based) {
    based.addEventListener("click", (ev) => {
      ev.preventDefault();
      state.market.detail = Number(based.dataset.openId);
      render();
    });
  }
  const del = $("#mk-delete", view);
  if (del) {
    del.addEventListener("click", async () => {
      if (!(await ask(t("mk_confirm_delete", { name: it.name }), t("mk_delete")))) return;
      act(del, () => invoke("market_delete", { id })).then(() => {
        toast(t("mk_deleted"));
        state.market.detail = null;
        state.market.tab = "mine";
        render();
      }, shown);
    });
  }
}

/* Market publishing and applying ------------------------------------ */

// The installations of this computer as market_local gives them; anything
// that is not a record with a channel is left out.
function localInstalls(list) {
  return (Array.isArray(list) ? list : []).filter((l) => l && typeof l === "object" && (l.channel === "live" || l.channel === "test"));
}

function charName(c) {
  return c.nickname ? String(c.nickname) : "#" + c.id;
}

function listOf(v) {
  return Array.isArray(v) ? v : [];
}

async function applyDialog(item) {
  if (!item) return;
  let answer;
  try {
    answer = await act(null, () => invoke("market_local"));
  } catch (_) {
    return;
  }
  if (!Array.isArray(answer)) return;
  const locals = localInstalls(answer);
  if (locals.length === 0) {
    toast(t("st_no_client"));
    return;
  }
  const parts = listOf(item.parts);
  const markers = parts.includes("minimap") && !!(item.summary && item.summary.markers);
  let html = `<div class="overlay"><div class="card apply"><h2>${esc(t("mk_apply_title", { name: item.name }))}</h2>`;
  if (locals.length > 1) {
    html +=
      `<label class="field"><span>${esc(t("mk_which_orvel"))}</span><select id="ap-ch">` +
      locals
        .map((l) => `<option value="${esc(l.channel)}">${esc(channelName(l.channel) + (l.version ? " " + l.version : ""))}</option>`)
        .join("") +
      `</select></label>`;
  }
  if (parts.includes("hotkeys")) {
    html +=
      `<label class="opt pick"><input type="checkbox" id="ap-replace"> <span class="name">${esc(t("mk_replace_sets"))}</span></label>` +
      `<p class="small muted hint">${esc(t("mk_replace_sets_i"))}</p>`;
  }
  if (parts.includes("characters")) html += `<h3 class="small">${esc(t("mk_which_chars"))}</h3><div id="ap-chars"></div>`;
  if (markers) {
    html += `<label class="opt pick"><input type="checkbox" id="ap-markers"> <span class="name">${esc(t("mk_keep_markers"))}</span></label>`;
  }
  html +=
    `<p class="small muted">${esc(t("mk_apply_info"))}</p><div class="error" id="ap-err"></div>` +
    `<div class="buttons"><button class="btn primary" type="button" id="ap-go">${esc(t("mk_apply_go"))}</button>` +
    `<button class="btn" type="button" id="ap-cancel">${esc(t("back"))}</button></div></div></div>`;
  const modal = $("#modal");
  modal.onclick = null;
  modal.innerHTML = html;
  modal.hidden = false;
  const card = $(".card.apply", modal);
  const select = $("#ap-ch", card);
  const chosen = () => (select ? select.value : locals[0].channel);
  const drawChars = () => {
    const box = $("#ap-chars", card);
    if (!box) return;
    const local = locals.find((l) => l.channel === chosen()) || locals[0];
    const chars = listOf(local.characters).filter((c) => c && c.id !== undefined && c.id !== null);
    box.innerHTML = chars.length
      ? chars
          .map(
            (c) =>
              `<label class="opt pick"><input type="checkbox" data-char="${esc(c.id)}"> <span class="name">${esc(charName(c))}</span></label>`,
          )
          .join("")
      : `<p class="small muted">${esc(t("mk_no_chars"))}</p>`;
  };
  drawChars();
  if (select) select.addEventListener("change", drawChars);
  // The dialog may have been replaced by a question or the close dialog.
  const close = () => {
    if (!card.isConnected) return;
    modal.hidden = true;
    modal.innerHTML = "";
  };
  $("#ap-cancel", card).addEventListener("click", close);
  const go = $("#ap-go", card);
  go.addEventListener("click", () => {
    const ticked = (sel) => {
      const box = $(sel, card);
      return box ? box.checked : false;
    };
    const how = {
      replace_sets: ticked("#ap-replace"),
      keep_markers: ticked("#ap-markers"),
      characters: $$("[data-char]", card)
        .filter((b) => b.checked)
        .map((b) => b.dataset.char),
    };
    const args = { id: Number(item.id), channel: chosen(), how };
    act(go, () => invoke("market_apply", args), $("#ap-err", card)).then((res) => {
      close();
      toast(t("mk_applied", { n: res && res.files !== undefined && res.files !== null ? res.files : 0 }));
      state.mkHome = undefined;
      if (state.view === "market" || state.view === "home") render();
    }, shown);
  });
}

const BLANK_ITEM = { name: "", description: "", level_min: null, level_max: null, vocations: [], tags: [], parts: [] };

// What the user has set in the form on show: a drawing of the same request
// takes it over, so a redraw never wipes what is being typed.
function formValues(view) {
  const val = (sel) => {
    const el = $(sel, view);
    return el ? el.value : null;
  };
  const ticks = (attr) => new Map($$(`[${attr}]`, view).map((b) => [b.getAttribute(attr), b.checked]));
  const active = document.activeElement;
  return {
    channel: val("#pf-ch"),
    parts: ticks("data-mpart"),
    sets: ticks("data-set"),
    character: val("#pf-char"),
    fields: ["#pf-name", "#pf-desc", "#pf-min", "#pf-max", "#pf-custom"].map((sel) => [sel, val(sel)]),
    vocs: ticks("data-voc"),
    tags: ticks("data-tg"),
    focus: active && view.contains(active) && active.id ? active.id : null,
    start: active && typeof active.selectionStart === "number" ? active.selectionStart : null,
    end: active && typeof active.selectionEnd === "number" ? active.selectionEnd : null,
  };
}

function putTicks(view, attr, values) {
  for (const b of $$(`[${attr}]`, view)) {
    const v = values.get(b.getAttribute(attr));
    if (v !== undefined) b.checked = v;
  }
}

function formHead(ed) {
  const title = ed.id !== null && ed.id !== undefined ? (ed.content ? "mk_update_title" : "mk_edit_title") : "mk_publish_title";
  return (
    `<button class="btn ghost" type="button" id="pf-back">← ${esc(t("back"))}</button>` +
    `<h1 style="margin-top:12px">${esc(t(title))}</h1>`
  );
}

function setsBlock(local) {
  const sets = listOf(local && local.hotkey_sets).map(String);
  if (sets.length === 0) return "";
  return (
    `<div class="small muted">${esc(t("mk_sets_label"))}</div><div class="chips">` +
    sets.map((s) => `<label class="chip pickable"><input type="checkbox" data-set="${esc(s)}" checked> ${esc(s)}</label>`).join("") +
    `</div>`
  );
}

function charsBlock(local) {
  const chars = listOf(local && local.characters).filter((c) => c && c.id !== undefined && c.id !== null);
  if (chars.length === 0) return `<p class="small muted">${esc(t("mk_no_chars"))}</p>`;
  return (
    `<label class="field"><span>${esc(t("mk_char_label"))}</span><select id="pf-char">` +
    chars.map((c, i) => `<option value="${esc(c.id)}"${i === 0 ? " selected" : ""}>${esc(charName(c))}</option>`).join("") +
    `</select></label>`
  );
}

function contentCard(c, locals) {
  if (locals.length === 0) return `<div class="card"><p class="muted">${esc(t("no_client_info"))}</p></div>`;
  const have = listOf(c.parts);
  let html = `<div class="card"><div class="row" data-tiphost><h2>${esc(t("mk_what"))}</h2>${info(t("mk_private_info"))}</div>`;
  if (locals.length > 1) {
    html +=
      `<label class="field"><span>${esc(t("mk_which_orvel"))}</span><select id="pf-ch">` +
      locals.map((l) => `<option value="${esc(l.channel)}">${esc(channelName(l.channel))}</option>`).join("") +
      `</select></label>`;
  }
  for (const p of MARKET_PARTS) {
    html +=
      `<label class="opt pick"><input type="checkbox" data-mpart="${p}"${have.includes(p) ? " checked" : ""}>` +
      `<img class="part" src="items/${p}.png" alt=""><span class="name">${esc(t("mp_" + p))}</span></label>`;
    if (p === "hotkeys" || p === "characters") html += `<div class="sub" data-sub="${p}"></div>`;
  }
  return html + `</div>`;
}

function detailsCard(c) {
  const level = (v) => (v === null || v === undefined ? "" : String(v));
  const vocs = listOf(c.vocations);
  const tags = listOf(c.tags);
  const custom = tags.filter((g) => !TYPE_TAGS.includes(g)).join(", ");
  const pick = (attr, value, on, label) =>
    `<label class="chip pickable"><input type="checkbox" ${attr}="${esc(value)}"${on ? " checked" : ""}> ${esc(label)}</label>`;
  return (
    `<div class="card">` +
    `<label class="field"><span>${esc(t("f_mk_name"))}</span><input id="pf-name" maxlength="60" value="${esc(c.name)}"></label>` +
    // The parser drops one line break right after the opening tag, so a
    // description that starts with one keeps it.
    `<label class="field"><span>${esc(t("f_mk_description"))}</span><textarea id="pf-desc" rows="5" maxlength="2000">\n${esc(c.description)}</textarea></label>` +
    `<div class="row">` +
    `<label class="field grow"><span>${esc(t("f_level_min"))}</span><input id="pf-min" type="number" min="1" max="5000" value="${esc(level(c.level_min))}"></label>` +
    `<label class="field grow"><span>${esc(t("f_level_max"))}</span><input id="pf-max" type="number" min="1" max="5000" value="${esc(level(c.level_max))}"></label>` +
    `</div>` +
    `<div class="small muted">${esc(t("f_vocations"))}</div><div class="chips">` +
    VOCATIONS.map((v) => pick("data-voc", v, vocs.includes(v), VOC_NAMES[v])).join("") +
    `</div>` +
    `<div class="small muted">${esc(t("f_tags"))}</div><div class="chips">` +
    TYPE_TAGS.map((g) => pick("data-tg", g, tags.includes(g), t("tag_" + g))).join("") +
    `</div>` +
    `<label class="field"><span>${esc(t("f_custom_tags"))}</span><input id="pf-custom" maxlength="140" value="${esc(custom)}"></label>` +
    `</div>`
  );
}

async function marketForm() {
  const ed = state.market.edit;
  const view = $("#view");
  const back = () => {
    state.market.edit = null;
    render();
  };
  // A form already on show for this request stays usable while its loads run.
  const again = marketForm.shown === ed && !!$("#pf-go", view);
  if (!again) {
    marketForm.shown = null;
    view.innerHTML = formHead(ed) + `<div class="card muted">…</div>`;
    $("#pf-back", view).addEventListener("click", back);
  }
  const hasId = ed.id !== null && ed.id !== undefined;
  const [item, answer] = await Promise.all([
    hasId ? act(null, () => invoke("market_get", { id: ed.id })).catch(() => null) : null,
    ed.content ? act(null, () => invoke("market_local")).catch(() => []) : [],
  ]);
  if (state.market.edit !== ed || state.view !== "market") return;
  const prior = marketForm.shown === ed && $("#pf-go", view) ? formValues(view) : null;
  const c = item && typeof item === "object" ? { ...BLANK_ITEM, ...item } : BLANK_ITEM;
  const locals = ed.content ? localInstalls(answer) : [];
  view.innerHTML =
    formHead(ed) +
    (ed.content ? contentCard(c, locals) : "") +
    detailsCard(c) +
    `<div class="error" id="pf-err"></div>` +
    `<div class="buttons"><button class="btn primary" type="button" id="pf-go">${esc(t(hasId ? "save" : "mk_publish"))}</button></div>`;
  marketForm.shown = ed;
  const select = $("#pf-ch", view);
  const local = () => (select ? locals.find((l) => l.channel === select.value) : null) || locals[0] || null;
  const syncSubs = () => {
    for (const sub of $$("[data-sub]", view)) {
      const box = $(`[data-mpart="${sub.dataset.sub}"]`, view);
      sub.hidden = !(box && box.checked);
    }
  };
  const drawBlocks = () => {
    const hk = $('[data-sub="hotkeys"]', view);
    if (hk) hk.innerHTML = setsBlock(local());
    const ch = $('[data-sub="characters"]', view);
    if (ch) ch.innerHTML = charsBlock(local());
    syncSubs();
  };
  if (prior && select && locals.some((l) => l.channel === prior.channel)) select.value = prior.channel;
  drawBlocks();
  if (prior) {
    // Sets and the character belong to the installation they were chosen on.
    if (!select || prior.channel === select.value) {
      putTicks(view, "data-set", prior.sets);
      const ch = $("#pf-char", view);
      if (ch && prior.character !== null && $$("option", ch).some((o) => o.value === prior.character)) ch.value = prior.character;
    }
    putTicks(view, "data-mpart", prior.parts);
    putTicks(view, "data-voc", prior.vocs);
    putTicks(view, "data-tg", prior.tags);
    for (const [sel, v] of prior.fields) {
      const el = $(sel, view);
      if (el && v !== null) el.value = v;
    }
    syncSubs();
    const f = prior.focus ? document.getElementById(prior.focus) : null;
    if (f && view.contains(f)) {
      f.focus();
      try {
        if (prior.start !== null) f.setSelectionRange(prior.start, prior.end);
      } catch (_) {
        // Not every field has a text selection.
      }
    }
  } else {
    const main = $("main");
    if (main) main.scrollTop = 0;
  }
  if (select) select.addEventListener("change", drawBlocks);
  for (const b of $$("[data-mpart]", view)) b.addEventListener("change", syncSubs);
  $("#pf-back", view).addEventListener("click", back);
  const button = $("#pf-go", view);
  button.addEventListener("click", () => saveMarketForm(ed, view, button, locals, local()));
}

function marketMeta(view) {
  const num = (sel) => {
    const v = $(sel, view).value;
    return v === "" ? null : Number(v);
  };
  const ticked = (attr) =>
    $$(`[${attr}]`, view)
      .filter((b) => b.checked)
      .map((b) => b.getAttribute(attr));
  const custom = $("#pf-custom", view)
    .value.split(",")
    .map((g) => g.trim())
    .filter((g) => g !== "");
  return {
    name: $("#pf-name", view).value,
    description: $("#pf-desc", view).value,
    level_min: num("#pf-min"),
    level_max: num("#pf-max"),
    vocations: ticked("data-voc"),
    tags: [...ticked("data-tg"), ...custom],
  };
}

function saveMarketForm(ed, view, button, locals, local) {
  const errLine = $("#pf-err", view);
  const meta = marketMeta(view);
  const done = (id) => {
    // A form left while its save ran leaves the user where they went.
    if (state.market.edit !== ed) return;
    state.market.edit = null;
    state.market.detail = id;
    render();
  };
  if (!ed.content) {
    act(button, () => invoke("market_update", { id: ed.id, meta }), errLine).then(() => {
      toast(t("saved"));
      done(ed.id);
    }, shown);
    return;
  }
  if (locals.length === 0 || !local) return;
  const parts = MARKET_PARTS.filter((p) => {
    const b = $(`[data-mpart="${p}"]`, view);
    return b && b.checked;
  });
  if (parts.length === 0) {
    errLine.textContent = t("mk_pick_one");
    return;
  }
  const setBoxes = $$("[data-set]", view);
  const sets = setBoxes.filter((b) => b.checked).map((b) => b.dataset.set);
  if (parts.includes("hotkeys") && setBoxes.length > 0 && sets.length === 0) {
    errLine.textContent = t("mk_pick_set");
    return;
  }
  const charSel = $("#pf-char", view);
  const character = charSel ? charSel.value : null;
  if (parts.includes("characters") && character === null) {
    errLine.textContent = t("mk_pick_char");
    return;
  }
  // Every set ticked is sent as the empty list, which means all of them.
  const pick = { parts, hotkey_sets: sets.length === setBoxes.length ? [] : sets, character };
  const hasId = ed.id !== null && ed.id !== undefined;
  const args = { id: hasId ? ed.id : null, channel: local.channel, meta, pick };
  button.textContent = t("mk_sending");
  act(button, () => invoke("market_publish", args), errLine).then(
    (id) => {
      toast(t(hasId ? "mk_updated" : "mk_published_ok"));
      if (state.market.edit === ed) state.market.tab = "mine";
      done(Number(id));
    },
    () => {
      button.textContent = t(hasId ? "save" : "mk_publish");
    },
  );
}

const views = {
  home: homeView,
  history: historyView,
  profiles: profilesView,
  choice: choiceView,
  space: spaceView,
  account: accountView,
  market: marketView,
};

/* ------------------------------------------------------------------ */
/* Sign-in box                                                         */
/* ------------------------------------------------------------------ */

function field(labelKey, name, attrs) {
  return `<label class="field"><span>${esc(t(labelKey))}</span><input name="${name}"${attrs}></label>`;
}

function authForm() {
  if (state.auth === "register") {
    return (
      field("f_name", "name", ' autocomplete="username" minlength="3" maxlength="24" required') +
      field("f_email", "email", ' type="email" autocomplete="email" required') +
      field("f_password", "password", ' type="password" autocomplete="new-password" minlength="8" required') +
      field("f_invite", "invite", ' maxlength="12"') +
      authButton("auth_register")
    );
  }
  if (state.auth === "forgot" && state.resetSent) {
    return (
      `<p class="muted">${esc(t("code_sent"))}</p>` +
      field("f_code", "code", ' inputmode="numeric" required') +
      field("f_new_password", "password", ' type="password" autocomplete="new-password" minlength="8" required') +
      authButton("change_password_btn")
    );
  }
  if (state.auth === "forgot") {
    return field("f_login", "login", " required") + authButton("send_code");
  }
  let html =
    field("f_login", "login", ' autocomplete="username" required') +
    field("f_password", "password", ' type="password" autocomplete="current-password" required');
  if (state.otp) html += field("f_otp", "otp", ' inputmode="numeric" autocomplete="one-time-code" required');
  return html + authButton("auth_login");
}

function authButton(key) {
  return `<div class="error"></div><button class="btn primary wide" type="submit">${esc(t(key))}</button>`;
}

function renderAuth() {
  const box = $("#auth");
  const tabs = ["login", "register", "forgot"]
    .map(
      (tab) =>
        `<button type="button" data-auth="${tab}" aria-selected="${tab === state.auth}">${esc(t("auth_" + tab))}</button>`,
    )
    .join("");
  const signedOut = state.status && state.status.signed_out;
  box.innerHTML =
    `<div class="box">` +
    `<div class="brand"><img src="logo.png" alt=""><span>Orvel Backup</span></div>` +
    (signedOut ? `<div class="card alert small">${esc(t("st_signed_out"))}</div>` : "") +
    `<div class="card"><div class="tabs">${tabs}</div>` +
    `<form novalidate>${authForm()}</form>` +
    `<p class="small muted center">${esc(t("auth_same_account"))}</p></div></div>`;
  for (const b of $$("[data-auth]", box)) {
    b.addEventListener("click", () => {
      state.auth = b.dataset.auth;
      state.otp = false;
      state.resetSent = false;
      renderAuth();
    });
  }
  const form = $("form", box);
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    submitAuth(form);
  });
}

function submitAuth(form) {
  const value = (name) => (form.elements[name] ? form.elements[name].value : "");
  const orNull = (name) => (form.elements[name] && form.elements[name].value !== "" ? form.elements[name].value : null);
  const button = $("button[type=submit]", form);
  const errLine = $(".error", form);
  const run = (name, args) => act(button, () => invoke(name, args), errLine);
  const ignore = () => undefined;
  if (state.auth === "register") {
    run("register", { name: value("name"), email: value("email"), password: value("password"), invite: orNull("invite") }).catch(
      ignore,
    );
  } else if (state.auth === "forgot" && !state.resetSent) {
    const login = value("login");
    run("forgot_password", { login, lang: LANG }).then(() => {
      state.resetLogin = login;
      state.resetSent = true;
      renderAuth();
    }, ignore);
  } else if (state.auth === "forgot") {
    run("reset_password", { login: state.resetLogin, code: value("code"), password: value("password") }).then(() => {
      state.auth = "login";
      state.resetSent = false;
      renderAuth();
      toast(t("password_changed"));
    }, ignore);
  } else {
    const login = value("login");
    const password = value("password");
    run("login", { login, password, otp: orNull("otp") }).catch((err) => {
      if (!err || err.code !== "otp_required") return;
      state.otp = true;
      renderAuth();
      const again = $("#auth form");
      again.elements.login.value = login;
      again.elements.password.value = password;
      again.elements.otp.focus();
    });
  }
}

/* ------------------------------------------------------------------ */
/* Loading                                                             */
/* ------------------------------------------------------------------ */

document.addEventListener("click", onInfoClick);
document.addEventListener("click", onNavClick);
darkQuery.addEventListener("change", () => {
  if (state.settings) applyTheme(state.settings.theme);
});
state.market = {
  tab: "explore",
  q: "",
  vocation: "",
  level: "",
  sort: "popular",
  tag: "",
  page: 1,
  detail: null,
  edit: null,
};
setLang();
start();
