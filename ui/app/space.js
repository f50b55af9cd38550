// The cloud space screen: the quota, the ways to earn space, the character
// verification.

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
      `<div class="row"><input id="v-name" class="btn grow v-name" list="v-names" placeholder="${esc(t("v_name"))}" aria-label="${esc(t("v_name"))}">` +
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
      `<p class="small">${esc(t("invite_info"))}</p><div class="row"><span class="code" id="invite-code">${esc(shots.invite)}</span>` +
      `<button class="btn" type="button" id="copy-invite" aria-describedby="invite-code">${esc(t("copy"))}</button></div>`;
    if (Number(shots.invites_pending) > 0) html += `<p class="small muted">${esc(tn("invite_pending", Number(shots.invites_pending)))}</p>`;
    return html;
  }
  return "";
}

async function spaceView() {
  const waiting = waitingCard("space_title");
  const [me, chars, names] = await latest("view", waiting, () =>
    Promise.all([invoke("me"), quiet(invoke("characters")), quiet(invoke("screenshot_names"))]),
  );
  if (!me) return;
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
  const again = whileShown(drawView(html), () => spaceView());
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
      act(b, () => invoke("remove_character", { name: b.dataset.unverify })).then(again, shown);
    });
  }
  const get = $("#v-get", view);
  if (get) {
    get.addEventListener("click", () => {
      const name = $("#v-name", view).value.trim();
      if (!name) return;
      act(get, () => invoke("verify_character", { name }), $("#v-err", view)).then((v) => {
        if (v && v.verified) return again();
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
    `<div class="tip"><p>${esc(t("v_steps"))}</p><div class="row"><span class="code" id="v-code">${esc(v.code)}</span>` +
    `<button class="btn" type="button" id="v-copy" aria-describedby="v-code">${esc(t("copy"))}</button>` +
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
  const box = $("#v-box");
  let v;
  try {
    v = await act(button, () => invoke("check_character", { name: state.verify.name }), $("#v-err"));
  } catch (_) {
    return;
  }
  if (v && v.verified) {
    state.verify = null;
    toast(t("v_ok", { name: v.name }));
    whileShown(box, spaceView)();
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
