// The home screen: how each installation stands, the choice cards, the cloud
// box and the market items attached on the web site.

addScreen("home", homeView, { drawsStatus: true });
// Relative times on the screen move on once a minute, as the minutes do.
setInterval(refreshAgo, 30000);

function homeView() {
  const st = state.status;
  const installs = st.installs || [];
  const [, phaseText, icon] = phase(st);
  const meta = [];
  if (st.profile) meta.push(`<a href="#" data-go="profiles">${esc(profileLabel(st.profile))}</a>`);
  // Moves on while no status comes, as while the server does not answer.
  const checked = Number(st.last_run) || 0;
  meta.push(`<span data-ago="${checked}" data-ago-key="last_check">${esc(t("last_check", { when: ago(checked) }))}</span>`);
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
      `<div class="buttons"><button class="btn primary" type="button" data-choose="${esc(inst.channel)}" data-cloud="1" aria-describedby="inst-${esc(inst.channel)}">${esc(t("choose_cloud"))}</button>` +
      `<button class="btn" type="button" data-choose="${esc(inst.channel)}" data-cloud="0" aria-describedby="inst-${esc(inst.channel)}">${esc(t("choose_here"))}</button></div>` +
      `<div class="error"></div></div>`;
  }
  for (const inst of installs) {
    // A run that failed says so, not what the last good run did.
    const last = inst.error
      ? esc(t(serverUnreachable(inst.error) ? "o_failed_offline" : "o_failed"))
      : outcomeText(inst.last, { pending: st.pending === true });
    const s = inst.shots;
    const space = !s || s.off || s.full;
    html +=
      `<div class="card" data-install="${esc(inst.channel)}"><h2 id="inst-${esc(inst.channel)}">${esc(channelName(inst.channel))}` +
      (inst.version ? ` <span class="badge">${esc(inst.version)}</span>` : "") +
      `</h2><p>${last || "…"}</p>` +
      `<div class="row muted small"><span>${esc(shotsText(s))}</span>` +
      (space ? `<button class="btn ghost" type="button" data-go="space" aria-describedby="inst-${esc(inst.channel)}">${esc(t("get_space"))}</button>` : "") +
      `</div>` +
      (inst.error && !serverUnreachable(inst.error) ? `<div class="error">${esc(errorText(inst.error))}</div>` : "") +
      (inst.recovery
        ? `<p class="small${recoveryLost(inst.recovery) ? " error" : " muted"}" data-recovery="${esc(inst.channel)}">${esc(recoveryText(inst.recovery))}</p>`
        : "") +
      `</div>`;
  }
  html += `<div class="card" id="cloud"><h2>${esc(t("cloud_title"))}</h2><p class="small muted">…</p></div>`;
  html +=
    `<div class="buttons"><button class="btn primary" type="button" id="save-now"${st.paused ? " disabled" : ""}>${esc(t("save_now"))}</button>` +
    `<button class="btn" type="button" id="pause">${esc(t(st.paused ? "resume" : "pause"))}</button>${keptLine(st)}</div>`;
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

// The followed profile by name; a saved profile whose name the server has
// not given yet (at the start, or while it does not answer) as the saved one.
function profileLabel(profile) {
  return profile.name ? t("pf_profile", { name: profile.name }) : t("pf_profile_unnamed");
}

// Beside "Save now": while offline, that the next try comes by itself and
// when (what waits is kept on this computer meanwhile); online, when what
// waits is saved; during a run the server does not answer, that it does
// not and that what waits stays here. The time is the next run by the
// timers, when the status has one.
function keptLine(st) {
  // Paused, nothing comes by itself; "Resume" is the way on.
  if (st.paused) return "";
  const from = pendingFrom(st);
  const suffix = pendingSuffix(st);
  const line = (key, when) =>
    `<p class="small muted grow" id="kept" role="status" aria-labelledby="kept"${when}>${esc(t(key, { when: when ? ago(Number(st.next_run)) : "" }))}</p>`;
  if (st.working) return serverSilent(st) ? line(from ? "silent_kept" + suffix : "silent_wait", "") : "";
  const unreachable = (st.installs || []).filter((i) => serverUnreachable(i.error)).map((i) => i.error.code);
  const offline = unreachable.length > 0;
  if (!offline && !from) return "";
  const next = Number(st.next_run) > 0 ? Number(st.next_run) : null;
  // No connection is said as such; a server that did not answer, as that.
  const retry = unreachable.includes("network") ? "retry_offline" : "retry_silent";
  const base = offline ? (from ? "kept_offline" + suffix : retry) : "kept_next" + suffix;
  const key = next ? base : base + "_soon";
  return line(key, next ? ` data-ago="${next}" data-ago-key="${key}"` : "");
}

// Relative times on show ("in 4 minutes") move on while the screen stays.
function refreshAgo() {
  for (const el of $$("#view [data-ago]")) {
    const secs = Number(el.dataset.ago);
    el.textContent = el.dataset.agoKey ? t(el.dataset.agoKey, { when: ago(secs) }) : ago(secs);
  }
}

async function chooseSide(button) {
  const cloud = button.dataset.cloud === "1";
  // Bringing the cloud's settings replaces what is in the client folder.
  if (cloud && !(await ask(t("confirm_choose_cloud"), t("choose_cloud")))) return;
  const card = button.closest(".card");
  const errLine = card ? $(".error", card) : null;
  lineAct(button, () => invoke("choose", { channel: button.dataset.choose, cloud }), errLine).then(() => render(), shown);
}

// One cached answer per key, drawn at once; no request while a sync runs and
// the cache holds the answer for this key. An answer that does not come,
// with nothing cached to show, is drawn by `failed` where there is one: the
// box then says so rather than waiting without end (home asks again with
// its next drawing).
async function cachedBox(id, cacheName, key, command, draw, failed) {
  const box = $("#" + id);
  if (!box) return;
  const cache = state[cacheName];
  const cached = cache && cache.key === key;
  if (cached) draw(cache.v);
  if (cached && state.status && state.status.working) return;
  const v = await latest(id, box, (opts) => quiet(invoke(command, {}, opts)));
  if (v === undefined) {
    if (!cached && failed) failed();
    return;
  }
  state[cacheName] = { key, v };
  draw(v);
}

function loadCloud() {
  const st = state.status;
  return cachedBox("cloud", "cloud", st.profile ? st.profile.id : null, "cloud_summary", drawCloud, drawCloudFailed);
}

function drawCloudFailed() {
  const box = $("#cloud");
  if (box) box.innerHTML = `<h2>${esc(t("cloud_title"))}</h2><p class="small muted">${esc(t("load_failed"))}</p>`;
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
      if (item) applyDialog(item, b);
    });
  }
}
