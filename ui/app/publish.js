// The market's publishing form and the dialog that applies an item.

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

// Opened from a button (`from`); a dialog asked for from a screen that is gone
// by the time this computer's installations are read is not shown.
async function applyDialog(item, from) {
  if (!item) return;
  let answer;
  try {
    answer = await act(null, () => latest("dialog", from || document.body, (opts) => invoke("market_local", {}, opts)));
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
  let html = `<h2 id="dlg-title">${esc(t("mk_apply_title", { name: item.name }))}</h2>`;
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
    `<button class="btn" type="button" id="ap-cancel">${esc(t("back"))}</button></div>`;
  // The dialog may have been replaced by a question or the close dialog.
  const close = () => {
    if (card.isConnected) hideModal();
  };
  const card = showModal(" apply", html, close);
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
    lineAct(go, () => invoke("market_apply", args), $("#ap-err", card)).then((res) => {
      close();
      toast(tn("mk_applied", res && res.files !== undefined && res.files !== null ? res.files : 0));
      state.mkHome = null;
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
    `<div class="small muted" id="pf-sets-label">${esc(t("mk_sets_label"))}</div><div class="chips">` +
    sets.map((s) => `<label class="chip pickable"><input type="checkbox" data-set="${esc(s)}" checked aria-describedby="pf-sets-label"> ${esc(s)}</label>`).join("") +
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
  let html = `<div class="card"><div class="row" data-tiphost><h2>${esc(t("mk_what"))}</h2>${info(t("mk_private_info"), t("mk_what"))}</div>`;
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
  // Each chip is described by its group's line: a tag and a hotkey set of
  // one name are told apart.
  const pick = (attr, value, on, label, group) =>
    `<label class="chip pickable"><input type="checkbox" ${attr}="${esc(value)}"${on ? " checked" : ""} aria-describedby="${group}"> ${esc(label)}</label>`;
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
    `<div class="small muted" id="pf-voc-label">${esc(t("f_vocations"))}</div><div class="chips">` +
    VOCATIONS.map((v) => pick("data-voc", v, vocs.includes(v), VOC_NAMES[v], "pf-voc-label")).join("") +
    `</div>` +
    `<div class="small muted" id="pf-tags-label">${esc(t("f_tags"))}</div><div class="chips">` +
    TYPE_TAGS.map((g) => pick("data-tg", g, tags.includes(g), t("tag_" + g), "pf-tags-label")).join("") +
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
  let shownNow = view.firstElementChild;
  if (!again) {
    marketForm.shown = null;
    shownNow = drawView(formHead(ed) + `<div class="card muted">…</div>`);
    $("#pf-back", view).addEventListener("click", back);
  }
  const hasId = ed.id !== null && ed.id !== undefined;
  // A load that fails leaves its part of the form empty and is said once the
  // form is drawn; a form left meanwhile says nothing.
  let failed = null;
  const load = (request, empty) =>
    request.catch((err) => {
      failed = failed || err;
      return empty;
    });
  const [item, answer] = await latest("view", shownNow, (opts) =>
    Promise.all([hasId ? load(invoke("market_get", { id: ed.id }, opts), null) : null, ed.content ? load(invoke("market_local", {}, opts), []) : []]),
  );
  if (failed) toast(errorText(failed), true);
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
  const picks = $("[data-mpart]", view);
  if (picks) picks.closest(".card").addEventListener("change", () => recheckPick(view));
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

// The parts ticked to publish, in the market's order.
function pickedParts(view) {
  return MARKET_PARTS.filter((p) => {
    const b = $(`[data-mpart="${p}"]`, view);
    return b && b.checked;
  });
}

// The first thing the form's own checks find wrong with what is picked to
// publish (the key of its sentence), or null.
function pickProblem(view) {
  const parts = pickedParts(view);
  if (parts.length === 0) return "mk_pick_one";
  const setBoxes = $$("[data-set]", view);
  if (parts.includes("hotkeys") && setBoxes.length > 0 && !setBoxes.some((b) => b.checked)) return "mk_pick_set";
  if (parts.includes("characters") && !$("#pf-char", view)) return "mk_pick_char";
  return null;
}

// The sentence of a check stays only while what it names is still so.
function recheckPick(view) {
  const errLine = $("#pf-err", view);
  if (errLine && errLine.dataset.check && pickProblem(view) !== errLine.dataset.check) {
    errLine.textContent = "";
    delete errLine.dataset.check;
  }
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
  const problem = pickProblem(view);
  if (problem) {
    errLine.textContent = t(problem);
    errLine.dataset.check = problem;
    return;
  }
  delete errLine.dataset.check;
  const parts = pickedParts(view);
  const setBoxes = $$("[data-set]", view);
  const sets = setBoxes.filter((b) => b.checked).map((b) => b.dataset.set);
  const charSel = $("#pf-char", view);
  const character = charSel ? charSel.value : null;
  // Every set ticked is sent as the empty list, which means all of them.
  const pick = { parts, hotkey_sets: sets.length === setBoxes.length ? [] : sets, character };
  const hasId = ed.id !== null && ed.id !== undefined;
  const args = { id: hasId ? ed.id : null, channel: local.channel, meta, pick };
  // Named by its own label if it fails: "Sending…" only while it runs.
  act(button, () => {
    button.textContent = t("mk_sending");
    return invoke("market_publish", args);
  }, errLine).then(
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
