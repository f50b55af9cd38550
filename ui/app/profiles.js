// The profiles screen and the profile choice of a computer new to the account.

const NAME_MAX = 40;

addScreen("profiles", profilesView);
frameParts.profileGate = chooseProfile;
document.addEventListener("visibilitychange", refreshProfiles);
window.addEventListener("focus", refreshProfiles);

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

// Two profiles of one account never share a name: names are compared with
// the blanks around them removed and without regard to case.
function nameKey(name) {
  return String(name === null || name === undefined ? "" : name)
    .trim()
    .normalize("NFC")
    .toLowerCase();
}

function nameTaken(list, name, except) {
  const key = nameKey(name);
  return key !== "" && (list.profiles || []).some((p) => p.id !== except && nameKey(p.name) === key);
}

// This computer's name when no profile has it yet, else that name with the
// first free number after it.
function freeName(list, base) {
  const name = String(base || "").trim();
  if (!name || !nameTaken(list, name)) return name;
  let n = 2;
  while (nameTaken(list, `${name} ${n}`)) n++;
  return `${name} ${n}`;
}

// The line beside a name field: it says so while the name is taken, and the
// name is refused then. Answers whether the name may be sent.
function checkName(list, field, errLine, except) {
  const taken = nameTaken(list, field.value, except);
  if (taken) {
    errLine.setAttribute("role", "alert");
    errLine.textContent = t("pf_name_taken");
    errLine.dataset.nameTaken = "1";
  } else if (errLine.dataset.nameTaken) {
    // Only the line this check wrote is cleared, not another failure's.
    errLine.textContent = "";
    delete errLine.dataset.nameTaken;
  }
  return !taken;
}

function newProfileCard(name) {
  return (
    `<form class="card" data-create novalidate><h2>${esc(t("pf_create"))}</h2><div class="row">` +
    `<input id="pf-name" class="btn grow" maxlength="${NAME_MAX}" value="${esc(name)}" placeholder="${esc(t("pf_name"))}" aria-label="${esc(t("pf_name"))}">` +
    `<button class="btn primary" type="submit" id="pf-create">${esc(t("pf_create_btn"))}</button></div>` +
    `<div class="error" id="pf-err"></div></form>`
  );
}

function cardError(el) {
  const card = el.closest("[data-profile]");
  return card ? $(".error", card) : null;
}

function wireProfiles(list, after) {
  const view = $("#view");
  for (const b of $$("[data-use]", view)) {
    b.addEventListener("click", async () => {
      const name = b.dataset.name;
      if (!(await ask(t("pf_confirm_use", { name }), t("pf_use")))) return;
      lineAct(b, () => invoke("use_profile", { id: Number(b.dataset.use) }), cardError(b)).then((outs) => {
        const waiting = Array.isArray(outs) && outs.some((o) => o && o.outcome === "waiting_client");
        toast(waiting ? t("pf_waiting") : t("pf_done", { name }));
        return after();
      }, shown);
    });
  }
  const create = $("#pf-create", view);
  if (create) {
    const field = $("#pf-name", view);
    const errLine = $("#pf-err", view);
    field.addEventListener("input", () => checkName(list, field, errLine));
    onSubmit(create.form, () => {
      const name = field.value.trim();
      if (!name || !checkName(list, field, errLine)) return;
      // Once made, the form is drawn again with the default name, even by a
      // status event that comes before the answer.
      sendingForm(create.form, lineAct(create, () => invoke("new_profile", { name }), $("#pf-err", view))).then(() => {
        toast(t("pf_done", { name }));
        return after();
      }, shown);
    });
  }
}

// The heading that names a profile: each of its card's buttons is described
// by it, so a screen reader tells one profile's "Use" from another's.
function headId(p) {
  return "pf-h-" + p.id;
}

function profileHead(p, current) {
  return `<h2 data-head id="${esc(headId(p))}">${esc(p.name)}${p.id === current ? ` <span class="badge here">${esc(t("pf_this"))}</span>` : ""}</h2>`;
}

function profileBody(p) {
  return `<p class="small muted">${profileLines(p)}</p><p class="small muted">${usersLine(p)}</p>`;
}

// `inPlace`: drawn again after an action on it, or brought up to date (see
// waitingOrShown).
async function profilesView(inPlace) {
  const waiting = waitingOrShown("nav_profiles", inPlace);
  let list;
  try {
    list = await latest("view", waiting, (opts) => invoke("profiles", {}, opts));
  } catch (_) {
    return;
  }
  const current = list.current === undefined ? null : list.current;
  const btn = (cls, key, attr, p) =>
    `<button class="btn${cls}" type="button" ${attr}="${esc(p.id)}" data-name="${esc(p.name)}" aria-describedby="${esc(headId(p))}">${esc(t(key))}</button>`;
  let html = `<div class="row" data-tiphost><h1>${esc(t("nav_profiles"))}</h1>${info(t("pf_info"), t("nav_profiles"))}</div>`;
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
  html += newProfileCard(freeName(list, state.status.device_name));
  const view = $("#view");
  // After an action the screen is drawn again, unless another one is on show by then.
  const again = whileShown(drawView(html), () => profilesView(true));
  wireProfiles(list, again);
  for (const b of $$("[data-rename]", view)) {
    b.addEventListener("click", () => {
      const card = b.closest("[data-profile]");
      const head = $("[data-head]", card);
      head.outerHTML =
        `<div class="row" data-head id="${esc(head.id)}"><input class="btn grow" data-rename-field maxlength="${NAME_MAX}" value="${esc(b.dataset.name)}" aria-label="${esc(t("pf_name"))}">` +
        `<button class="btn primary small" type="button" data-save>${esc(t("pf_save"))}</button></div>`;
      const input = $("[data-rename-field]", card);
      input.focus();
      const save = $("[data-save]", card);
      const id = Number(b.dataset.rename);
      input.addEventListener("input", () => checkName(list, input, cardError(save), id));
      input.addEventListener("keydown", (ev) => {
        if (ev.key !== "Enter" || ev.isComposing) return;
        ev.preventDefault();
        if (!save.disabled) save.click();
      });
      save.addEventListener("click", () => {
        if (!checkName(list, input, cardError(save), id)) return;
        act(save, () => invoke("rename_profile", { id, name: input.value }), cardError(save)).then(again, shown);
      });
    });
  }
  for (const b of $$("[data-dup]", view)) {
    b.addEventListener("click", () => {
      // A second copy of one profile gets a number, not the first copy's name.
      const args = { id: Number(b.dataset.dup), name: freeName(list, t("pf_copy_name", { name: b.dataset.name })) };
      act(b, () => invoke("duplicate_profile", args), cardError(b)).then(() => {
        toast(t("pf_created"));
        return again();
      }, shown);
    });
  }
  for (const b of $$("[data-del]", view)) {
    b.addEventListener("click", async () => {
      if (!(await askDestructive(t("pf_confirm_delete", { name: b.dataset.name }), t("pf_delete")))) return;
      act(b, () => invoke("delete_profile", { id: Number(b.dataset.del) }), cardError(b)).then(again, shown);
    });
  }
}

// The profile choice that a computer new to an account must pass. Status
// events draw it again; while the choice is already on show it stays as it is
// until the new list arrives, and what the user typed as a new profile's name
// moves into the new drawing, so a sync never wipes it.
async function chooseProfile() {
  const shownNow = $("#view [data-choice]") || waitingCard("pf_new_title");
  let list;
  try {
    // A choice already on show stays; its new list's failure is a toast.
    const fetchList = () => latest("view", shownNow, (opts) => invoke("profiles", {}, opts));
    list = await (shownNow.hasAttribute("data-wait") ? fetchList() : act(null, fetchList));
  } catch (_) {
    return;
  }
  const restore = keepTyped($("#view"));
  let html = `<div data-choice><h1>${esc(t("pf_new_title"))}</h1><p class="muted">${esc(t("pf_new_info"))}</p>`;
  for (const p of list.profiles || []) {
    html +=
      `<div class="card" data-profile="${esc(p.id)}"><h2 id="${esc(headId(p))}">${esc(p.name)}</h2>${profileBody(p)}` +
      `<div class="buttons"><button class="btn primary" type="button" data-use="${esc(p.id)}" data-name="${esc(p.name)}" aria-describedby="${esc(headId(p))}">${esc(t("pf_use"))}</button></div>` +
      `<div class="error"></div></div>`;
  }
  html += newProfileCard(freeName(list, state.status.device_name)) + `</div>`;
  // Once a profile is followed the status event has drawn the screen that
  // comes next (a link's item, kept until now, among them): the choice's own
  // redraw is wanted only while the choice is still on show.
  const shownChoice = drawView(html);
  if (restore) restore();
  wireProfiles(list, whileShown(shownChoice, () => render()));
}

// Other computers use the account's profiles and save to them meanwhile:
// a list on show is asked again whenever the window is shown again, in
// place (a rename being typed is left alone).
function refreshProfiles() {
  const st = state.status;
  if (!st || !st.signed_in || document.visibilityState === "hidden") return;
  if ($("#view [data-choice]")) chooseProfile();
  else if (state.view === "profiles" && !st.needs_profile && $("#view [data-profile]") && !$("#view [data-rename-field]")) profilesView(true);
}
