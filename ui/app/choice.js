// The what-to-back-up screen and its screenshot picker.

async function choiceView() {
  drawView(`<h1>${esc(t("choice_title"))}</h1><div class="card muted" id="parts" data-wait role="status">…</div>`);
  let choice;
  try {
    choice = await latest("view", $("#parts"), () => invoke("choice"));
  } catch (_) {
    return;
  }
  drawChoice(choice);
}

function drawChoice(choice) {
  const parts = Array.isArray(choice.parts) ? choice.parts : [];
  let html = `<h1>${esc(t("choice_title"))}</h1><div class="card" id="parts">`;
  for (const p of parts) {
    let why = t("p_" + p.part + "_i");
    if (!p.on && !p.locked) why += " " + t("off_info");
    html +=
      `<div class="opt" data-tiphost><span class="name" id="part-${esc(p.part)}">${esc(t("p_" + p.part))}</span>${info(why, t("p_" + p.part))}<span class="grow"></span>` +
      (p.locked ? `<button class="btn ghost" type="button" data-go="space">${ICON.lock} ${esc(t("get_space"))}</button>` : "") +
      `<label class="switch"><input type="checkbox" data-part="${esc(p.part)}" aria-labelledby="part-${esc(p.part)}"${p.on ? " checked" : ""}${p.locked ? " disabled" : ""}><span></span></label></div>`;
  }
  html += `</div>`;
  const shots = parts.find((p) => p.part === "screenshots");
  const picker = shots && !shots.locked;
  if (picker) html += `<div class="card" id="shots-pick"><h2>${esc(t("shots_choose"))}</h2><p class="small muted">…</p></div>`;
  html += `<h2>${esc(t("never_title"))}</h2><div class="card">`;
  for (const pair of Array.isArray(choice.fixed) ? choice.fixed : []) {
    html += `<div class="opt" data-tiphost><span class="lock">${ICON.lock}</span><span class="name">${esc(t(pair[0]))}</span>${info(t(pair[1]), t(pair[0]))}</div>`;
  }
  html += `</div>`;
  const view = $("#view");
  // Saved or not, the switches show the stored choice again, while this screen is on show.
  const again = whileShown(drawView(html), () => choiceView());
  for (const box of $$("[data-part]", view)) {
    box.addEventListener("change", () => {
      const on = $$("[data-part]", view)
        .filter((b) => b.checked)
        .map((b) => b.dataset.part);
      act(null, () => invoke("set_choice", { parts: on }), null, "e_network_saved").then(
        () => toast(t("choice_saved")),
        shown,
      ).then(again);
    });
  }
  if (picker) shotsPicker();
}

// The screenshot picker: which kinds of picture and whose go to the cloud.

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
  const card = $("#shots-pick");
  if (!card) return;
  const ov = await latest("shots-pick", card, () => quiet(invoke("shots_overview")));
  if (!ov) return;
  const filter = ov.filter || {};
  const skip = {
    events: Array.from(new Set(filter.skip_events || [])),
    characters: Array.from(new Set(filter.skip_characters || [])),
  };
  // Draws this overview into the card it was asked for, while that is on show.
  const draw = whileShown(card, () => {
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
        act(null, () => invoke("set_shots_filter", { events: skip.events.slice(), characters: skip.characters.slice() }), null, "e_network_saved").then(() => {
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
        if (!(await askDestructive(t("confirm_delete_shots", { n: now.n, size: fmtBytes(now.size) }), t("pf_delete")))) return;
        act(del, () => invoke("delete_cloud_shots", args)).then((r) => {
          toast(t("shots_deleted", { n: (r && r.removed) || 0, size: fmtBytes((r && r.freed) || 0) }));
          return shotsPicker();
        }, shown);
      });
    }
  });
  draw();
}
