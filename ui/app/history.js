// The history screen: versions of one installation, going back, pins, undo.

const HISTORY_PAGE = 50;
const SHOWN_LINES = 5;

addScreen("history", historyView, { status: historyOnStatus });

// A version made or brought while the history is on show moves its "on this
// computer" mark: the list is asked again in place.
function historyOnStatus(st, prev) {
  const now = lastVersion(st, state.channel);
  if (now !== null && now !== lastVersion(prev, state.channel)) refreshHistory();
}

// The version the installation last synced or saved, as the status says.
function lastVersion(st, channel) {
  const inst = st && (st.installs || []).find((i) => i.channel === channel);
  const v = inst && inst.last ? inst.last.version : null;
  return typeof v === "number" ? v : null;
}

function historyView() {
  const channels = (state.status.installs || []).map((i) => i.channel);
  if (!channels.includes(state.channel) && channels.length > 0) state.channel = channels[0];
  let select = "";
  if (channels.length >= 2) {
    select =
      `<select id="channel" class="btn" aria-label="${esc(t("mk_which_orvel"))}">` +
      channels
        .map((ch) => `<option value="${esc(ch)}"${ch === state.channel ? " selected" : ""}>${esc(channelName(ch))}</option>`)
        .join("") +
      `</select>`;
  }
  const view = $("#view");
  view.innerHTML =
    `<div class="row between" data-tiphost><div class="row"><h1>${esc(t("nav_history"))}</h1>${info(t("history_info"), t("nav_history"))}</div>${select}</div>` +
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
  lineAct(button, () => invoke("undo", { channel }), undefined, { server: false }).then((r) => {
    toast(t(r && r.undone ? "undone" : "nothing_to_undo"));
    return loadHistory(true);
  }, shown);
}

// Only the newest load draws, and only into the list it was asked for, so a
// slow answer never draws an older page or another installation over it.
// While a page loads the list says so (a first page in place of the list,
// an older one in place of its button); a page that could not be loaded
// says why, with a way to try again, and is never drawn as an empty list.
async function loadHistory(afresh) {
  const box = $("#versions");
  if (!box) return;
  const channel = state.channel;
  // A list on show stays while it is asked for again (after a pin, going
  // back or an undo); a failure then is a toast, the list kept as it was.
  const again = afresh && state.history.length > 0 && !!$(".version", box);
  if (afresh && !again) {
    state.history = [];
    state.historyDone = false;
  }
  const last = afresh ? null : state.history[state.history.length - 1];
  const before = last ? last.id : null;
  const load = () => latest("history", again ? box : historySpot(box), (opts) => invoke("history", { channel, before, lang: LANG }, opts));
  let page;
  try {
    page = await (again ? act(null, load) : load());
  } catch (_) {
    return;
  }
  if (!Array.isArray(page)) page = [];
  if (afresh) state.history = [];
  const have = new Set(state.history.map((v) => v.id));
  for (const v of page) if (!have.has(v.id)) state.history.push(v);
  state.historyDone = page.length < HISTORY_PAGE;
  renderHistory();
}

// The list asked again in place, as long as it was (so every page the user
// turned stays), the version at the top of the window kept where it was. A
// page being loaded is left to end; a refresh that fails leaves the list as
// it was and says nothing: the user asked for nothing.
async function refreshHistory() {
  const box = $("#versions");
  if (!box || $("[data-wait]", box)) return;
  const channel = state.channel;
  const want = state.history.length;
  let got;
  try {
    got = await latest("history", box, async (opts) => {
      const all = [];
      for (;;) {
        const last = all[all.length - 1];
        const page = await invoke("history", { channel, before: last ? last.id : null, lang: LANG }, opts);
        const list = Array.isArray(page) ? page : [];
        const have = new Set(all.map((v) => v.id));
        for (const v of list) if (!have.has(v.id)) all.push(v);
        if (list.length < HISTORY_PAGE) return { all, done: true };
        if (all.length >= want) return { all, done: false };
      }
    });
  } catch (_) {
    return;
  }
  const keep = keepScroll(box);
  state.history = got.all;
  state.historyDone = got.done;
  renderHistory();
  keep();
}

// Where the list stands in the window, to be put back once it is drawn
// again: the first version card in view stays at the same height. At the
// top of the list, the top stays in view, with any new version in it.
function keepScroll(box) {
  const main = $("main");
  if (!main || main.scrollTop === 0) return () => undefined;
  const top = main.getBoundingClientRect().top;
  const card = $$(".version", box).find((c) => c.getBoundingClientRect().bottom > top);
  const scroll = main.scrollTop;
  if (!card) return () => (main.scrollTop = scroll);
  const id = card.dataset.version;
  const offset = card.getBoundingClientRect().top - top;
  return () => {
    const again = $$(".version", box).find((c) => c.dataset.version === id);
    if (again) main.scrollTop += again.getBoundingClientRect().top - top - offset;
    else main.scrollTop = scroll;
  };
}

// The placeholder of the page being loaded: the whole list for a first
// page, else in place of the button that asked for it.
function historySpot(box) {
  const html = `<div class="card muted" data-wait role="status">${esc(t("history_loading"))}</div>`;
  if (state.history.length === 0) box.innerHTML = html;
  else {
    const older = $("#older", box);
    if (older) older.outerHTML = html;
    else box.insertAdjacentHTML("beforeend", html);
  }
  const spot = $("[data-wait]", box);
  // Another try asks the same page again, the versions loaded so far kept.
  spot.retry = () => loadHistory(false);
  return spot;
}

function reasonText(reason) {
  if (reason === "restore") return t("reason_restore");
  if (reason === "first") return t("reason_first");
  if (reason === "copy") return t("reason_copy");
  return t("reason_change");
}

// Each version's buttons are described by its time to the second and its
// computer, which tell one version's "Go back" from another's even when one
// computer saved both within a minute (the card shows the minute).
function versionCard(v) {
  const desc = `ver-${esc(v.id)}-at`;
  let changes;
  const lines = Array.isArray(v.lines) ? v.lines : [];
  if (v.reason === "first" || v.reason === "copy") changes = `<p class="muted">${esc(t("first_line"))}</p>`;
  else if (lines.length === 0) changes = `<p class="muted">${esc(t("no_lines"))}</p>`;
  else {
    const open = state.open.has(v.id);
    const shownLines = open ? lines : lines.slice(0, SHOWN_LINES);
    changes = `<ul class="changes">${shownLines.map((l) => `<li>${esc(l)}</li>`).join("")}</ul>`;
    if (!open && lines.length > SHOWN_LINES) {
      changes += `<button class="btn ghost small" type="button" data-more="${esc(v.id)}" aria-describedby="${desc}">${esc(t("more"))} (${lines.length - SHOWN_LINES})</button>`;
    }
  }
  return (
    `<div class="card version" data-version="${esc(v.id)}"><div class="row between">` +
    `<span><span class="when">${esc(fmtWhen(v.created_at))}</span> <span class="muted">· ${esc(v.device_name || "?")}</span></span>` +
    `<span id="${desc}" hidden>${esc(fmtWhenExact(v.created_at))} · ${esc(v.device_name || "?")}</span>` +
    `<span><span class="badge">${esc(reasonText(v.reason))}</span>` +
    (v.current ? ` <span class="badge here">${esc(t("current"))}</span>` : "") +
    `</span></div>${changes}<div class="buttons">` +
    (v.current ? "" : `<button class="btn" type="button" data-back="${esc(v.id)}" data-when="${esc(v.created_at)}" aria-describedby="${desc}">${esc(t("go_back"))}</button>`) +
    `<button class="btn ghost" type="button" data-pin="${esc(v.id)}" data-pinned="${v.pinned ? 1 : 0}" title="${esc(t("pin_info"))}" aria-describedby="${desc}">${esc(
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
  lineAct(button, () => invoke("go_back", args)).then((o) => {
    toast(o && o.outcome === "waiting_client" ? t("e_client_running") : t("went_back", { when }));
    return loadHistory(true);
  }, shown);
}
