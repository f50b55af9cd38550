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
  await listen("status", onStatus);
}

/* ------------------------------------------------------------------ */
/* Screens                                                             */
/* ------------------------------------------------------------------ */

// Screens that are drawn only as their title and a waiting card for now.
function drawBareScreen(titleKey) {
  $("#view").innerHTML = `<h1>${esc(t(titleKey))}</h1><div class="card muted">…</div>`;
}

function homeView() {
  drawBareScreen("nav_home");
  renderActivity();
}

function historyView() {
  drawBareScreen("nav_history");
}

function profilesView() {
  drawBareScreen("nav_profiles");
}

function choiceView() {
  drawBareScreen("nav_choice");
}

function spaceView() {
  drawBareScreen("nav_space");
}

function accountView() {
  drawBareScreen("nav_account");
}

function marketView() {
  drawBareScreen("nav_market");
}

// The profile choice that a computer new to an account must pass.
function chooseProfile() {
  drawBareScreen("pf_new_title");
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
