// The frame around every screen: the page state, the status texts, the pill,
// the update banner, the upload line, navigation, the status events and the
// start sequence.

// The page's one state record: every field is here from the start.
const state = {
  status: null,
  settings: null,
  view: "home",
  auth: "login",
  otp: false,
  resetSent: false,
  resetLogin: null,
  channel: "live",
  history: [],
  historyDone: false,
  open: new Set(),
  outcomes: {},
  // The last recovery told of, per channel.
  recoveries: {},
  verify: null,
  timer: null,
  // The UpdateInfo of a newer release, once one is known.
  update: null,
  // A link of the program's own scheme, kept until the user is signed in with a profile.
  pendingLink: null,
  // The home screen's caches: {key, v}, the last good answer and what it was asked under.
  cloud: null,
  mkHome: null,
  market: {
    tab: "explore",
    q: "",
    vocation: "",
    level: "",
    sort: "popular",
    tag: "",
    page: 1,
    detail: null,
    edit: null,
  },
};

// The screens, each registered by its own file (see addScreen): the frame
// draws them and tells them what happens, and knows none of them.
const views = {};
const screenHooks = {};
// The frame's two drawings that are no tab, named by their files: the
// sign-in box, and the profile choice that a new computer makes first.
const frameParts = { signIn: () => undefined, profileGate: () => undefined };

// Registers the tab `name`: `draw` draws it into #view. `on` holds what else
// the screen wants of the frame, each optional:
// - enter(): the navigation opens it;
// - drawsStatus: it shows the status itself, so while it is on show each new
//   status draws it again, what is typed in it kept;
// - status(st, prev): a new status came that leaves it as drawn, while it is
//   on show;
// - link(rest): a link "<name>/<rest>" of the program's own scheme came;
//   answers how to open it, or null for a link it does not open.
function addScreen(name, draw, on) {
  views[name] = draw;
  screenHooks[name] = on || {};
}

function hooksOf(name) {
  return Object.prototype.hasOwnProperty.call(screenHooks, name) ? screenHooks[name] : {};
}

function channelName(ch) {
  return t(ch === "test" ? "ch_test" : "ch_live");
}

// "All saved" only when it is true: a profile is followed, no run is under
// way or failed, and nothing seen in the client folder waits for a run. A
// saved profile is followed from the start, before the server has named it
// (its name is empty then). "No profile" comes after paused, a run and no
// connection, which say why none is followed yet, or what stops the user
// choosing one.
function phase(st) {
  const installs = st.installs || [];
  if (installs.length === 0) return ["alert", t("st_no_client"), ICON.alert];
  if (installs.some((i) => i.needs_choice)) return ["alert", t("st_choose"), ICON.alert];
  if (st.paused) return ["paused", t("st_paused"), ICON.pause];
  if (st.working) return serverSilent(st) ? ["offline", t("st_silent"), ICON.alert] : ["working", t("st_working"), ICON.sync];
  // The last run could not reach the server: no connection, or no answer in time.
  if (installs.some((i) => i.error && i.error.code === "network")) return ["offline", t("st_offline"), ICON.alert];
  if (installs.some((i) => i.error && i.error.code === "timeout")) return ["offline", t("st_silent"), ICON.alert];
  if (!st.profile || st.needs_profile) return ["alert", t("st_no_profile"), ICON.alert];
  if (installs.some((i) => i.error)) return ["alert", t("st_failed"), ICON.alert];
  if (st.pending === true) return ["pending", t("st_pending" + pendingSuffix(st)), ICON.sync];
  return ["ok", t("st_saved"), ICON.check];
}

// What waits for the next run: a change in the client's folders (the user's
// or the game's), else only the files an undo put back or a market item's
// apply wrote, which the program says in its own words. A pending status
// that does not say counts as a change.
function pendingFrom(st) {
  if (st.pending !== true) return null;
  return st.pending_from === "undo" || st.pending_from === "market" ? st.pending_from : "change";
}

// The ending of the texts that say what waits: none for a change.
function pendingSuffix(st) {
  const from = pendingFrom(st);
  return from && from !== "change" ? "_" + from : "";
}

// A run is silent when no status has shown it getting anywhere for this
// long: the server is not answering (each of its requests may wait two
// minutes before it fails), and the page says so well before that.
const SILENT_MS = 20000;
const silence = { key: null, timer: null, on: false };

// What moves while a run gets answers: outcomes, errors, upload progress,
// the profile. A change seen meanwhile, or a setting, is no answer.
function progressKey(st) {
  return JSON.stringify([st.signed_in, st.profile, st.needs_profile, st.installs, st.activity, st.last_run]);
}

function serverSilent(st) {
  return silence.on && st === state.status && st.working === true;
}

// Starts the count with a run and again at each step it makes; answers
// whether the run was said to be silent until now.
function watchSilence(st) {
  const key = st && st.signed_in && st.working ? progressKey(st) : null;
  if (key !== null && key === silence.key) return false;
  const was = silence.on;
  clearTimeout(silence.timer);
  silence.key = key;
  silence.on = false;
  silence.timer = key === null ? null : setTimeout(onSilence, SILENT_MS);
  return was;
}

function onSilence() {
  silence.timer = null;
  silence.on = true;
  const st = state.status;
  if (!st || !st.signed_in) return;
  if (hooksOf(state.view).drawsStatus && !st.needs_profile) render({ keep: true });
  else renderPill(st);
}

function fromName(outcome) {
  return outcome && outcome.from ? outcome.from : t("a_computer");
}

// `pending`: a newer change waits, so an outcome that says everything is
// saved or matches the cloud is said of the earlier changes only.
function outcomeText(o, { pending = false } = {}) {
  if (!o) return "";
  if (pending === true && !o.first && ["nothing", "saved", "adopted"].includes(o.outcome)) return esc(t("o_saved_earlier"));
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

// What recovery did in a channel's folder, in words: the step finished or
// taken back (unless nothing of it could be), then the files it could not
// put back.
function recoveryText(r) {
  const parts = [];
  if (r.journal_lost) parts.push(t("r_journal_lost"));
  else parts.push(t(r.what === "rolled_back" ? "r_rolled_back" : "r_undo_finished"));
  if ((r.lost || []).length) parts.push(t("r_lost", { files: r.lost.join(", ") }));
  return parts.join(" ");
}

function recoveryLost(r) {
  return !!(r.journal_lost || (r.lost || []).length);
}

function watchOutcomes(st) {
  for (const inst of st.installs || []) {
    // Told once, also when it happened before the page was shown: recovery
    // runs first thing at start.
    const r = inst.recovery;
    if (r) {
      const key = JSON.stringify(r);
      if (state.recoveries[inst.channel] !== key) {
        state.recoveries[inst.channel] = key;
        const text = recoveryText(r);
        toast(text, recoveryLost(r));
        notify(t(recoveryLost(r) ? "n_lost_title" : "n_recovered_title"), text);
      }
    }
  }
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
  // A status that needs the user, or a lost connection, is read out at once.
  const pill = $(".pill");
  if (pill) pill.setAttribute("aria-live", kind === "alert" || kind === "offline" ? "assertive" : "polite");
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

// What the keyboard can stand on: the fields and the buttons and links among them.
function focusablesOf(root) {
  return [...fieldsOf(root), ...$$("button, a[href]", root)];
}

// Marks `form` as sending its values while `promise` runs: a redraw meanwhile
// keeps none of them. A failure leaves the form as it was, typed values and all.
function sendingForm(form, promise) {
  form.setAttribute("data-sending", "");
  const done = () => form.removeAttribute("data-sending");
  promise.then(done, done);
  return promise;
}

function keepTyped(root) {
  const seen = new Map();
  const kept = new Map();
  const active = document.activeElement;
  let focusKey = null;
  const focusSeen = new Map();
  for (const el of focusablesOf(root)) {
    const key = fieldKey(el, focusSeen);
    if (el === active) focusKey = key;
  }
  for (const el of fieldsOf(root)) {
    const key = fieldKey(el, seen);
    // A form whose values an action is sending now (see sendingForm) is
    // done with them: the new drawing starts it afresh.
    if (!isDirty(el) || el.closest("[data-sending]")) continue;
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
    const keys = new Map();
    for (const el of fieldsOf(root)) {
      keys.set(el, fieldKey(el, again));
      const v = kept.get(keys.get(el));
      // A field the user already changed in the new drawing keeps that.
      if (v && !isDirty(el)) {
        if (el.type === "checkbox" || el.type === "radio") el.checked = v.checked;
        else el.value = v.value;
      }
    }
    const focusAgain = new Map();
    for (const el of focusablesOf(root)) {
      if (fieldKey(el, focusAgain) !== focusKey || document.activeElement === el) continue;
      el.focus();
      const v = kept.get(keys.get(el));
      try {
        if (v && v.start !== null) el.setSelectionRange(v.start, v.end);
      } catch (_) {
        // Not every field has a text selection.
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
    if (!$("form", auth)) frameParts.signIn();
    return;
  }
  auth.hidden = true;
  auth.innerHTML = "";
  app.hidden = false;
  // The profile choice is home's while a profile must be chosen, and its tab the current one.
  if (st.needs_profile && state.view !== "account") state.view = "home";
  for (const tab of $$("nav .tab")) {
    tab.textContent = t("nav_" + tab.dataset.view);
    if (tab.dataset.view === state.view) tab.setAttribute("aria-current", "page");
    else tab.removeAttribute("aria-current");
  }
  labelThemeButton();
  renderPill(st);
  renderBanner();
  // While a profile must be chosen, home shows the choice and the account
  // screen stays open for signing out and the settings: the choice is always
  // one step away.
  const open = (v) => !st.needs_profile || v === "home" || v === "account";
  for (const tab of $$("nav .tab")) tab.disabled = !open(tab.dataset.view);
  const restore = opts && opts.keep ? keepTyped($("#view")) : null;
  let drawn;
  try {
    if (st.needs_profile && state.view !== "account") drawn = frameParts.profileGate();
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
  const enter = hooksOf(view).enter;
  if (enter) enter();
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
  // A sign-in starts on home, where a profile to choose is shown.
  if (prev && !prev.signed_in && p.signed_in) state.view = "home";
  if (state.pendingLink && followsProfile(p)) {
    const link = state.pendingLink;
    state.pendingLink = null;
    handleLink(link);
  }
  const wasSilent = watchSilence(p);
  if (prev && sameButActivity(prev, p) && !wasSilent) {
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
    hooksOf(state.view).drawsStatus
  ) {
    render({ keep: true });
    return;
  }
  renderPill(p);
  const onShown = hooksOf(state.view).status;
  if (onShown) onShown(p, prev);
}

// Signed in with a profile followed. Just after a sign-in the status says
// signed in before the profile is settled (no profile yet, no choice asked
// for yet): the choice may still come and take the screen.
function followsProfile(st) {
  return !!st && st.signed_in === true && !st.needs_profile && !!st.profile;
}

// A link of the program's own scheme, "<screen>/<rest>", is opened by the
// screen it names, once the user is signed in with a profile; until then it
// waits in state.pendingLink. A link no screen opens is let go.
function handleLink(link) {
  const at = typeof link === "string" ? link.indexOf("/") : -1;
  const opener = at < 0 ? null : hooksOf(link.slice(0, at)).link;
  const open = opener ? opener(link.slice(at + 1)) : null;
  if (!open) return;
  if (!followsProfile(state.status)) {
    state.pendingLink = link;
    return;
  }
  open();
}

function listen(event, handler) {
  return window.orvel.listen(event, handler);
}

async function start() {
  // Neither answer waits for the other, and both travel while the font list
  // is trimmed, which comes before anything is drawn: the first screen then
  // looks up no missing font.
  const asked = Promise.all([invoke("settings"), invoke("status")]);
  useInstalledFonts();
  const [settings, status] = await asked;
  state.settings = settings;
  setLang(state.settings.lang);
  applyTheme(state.settings.theme);
  $("#theme-btn").addEventListener("click", () => setTheme(isDark() ? "light" : "dark"));
  state.status = status;
  watchOutcomes(state.status);
  watchSilence(state.status);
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
