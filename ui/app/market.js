// The market: browsing, the explore and mine tabs, an item's page.

const VOCATIONS = ["knight", "paladin", "sorcerer", "druid", "monk"];
const VOC_NAMES = { knight: "Knight", paladin: "Paladin", sorcerer: "Sorcerer", druid: "Druid", monk: "Monk" };
const TYPE_TAGS = ["hunt", "pvp", "war", "boss", "team", "solo", "quest", "training", "beginner", "minimal", "performance"];
const MARKET_PARTS = ["hotkeys", "options", "characters", "minimap"];
const HEART = icon("heart", "mi");
const DOWN = icon("down", "mi");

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

// The navigation opens the market on its list; a link "market/<id>" opens
// that item.
addScreen("market", marketView, {
  enter() {
    state.market.detail = null;
    state.market.edit = null;
  },
  link(rest) {
    const id = /^(\d+)/.exec(rest);
    return id ? () => openItem(Number(id[1])) : null;
  },
});

function openItem(id) {
  state.view = "market";
  state.market.edit = null;
  state.market.detail = id;
  render();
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
    `</div><div id="mk-body" role="tabpanel" aria-labelledby="mtab-tab-${m.tab}"><div class="card muted">…</div></div>`;
  tabStrip($("#view .tabs"), "data-mtab");
  for (const b of $$("[data-mtab]")) {
    b.addEventListener("click", () => {
      const focused = document.activeElement === b;
      m.tab = b.dataset.mtab;
      marketView();
      if (focused) $(`[data-mtab="${m.tab}"]`).focus();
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
    `<div class="card filters"><input id="mk-q" type="search" placeholder="${esc(t("mk_search_ph"))}" aria-label="${esc(t("mk_search_ph"))}" value="${esc(m.q)}">` +
    `<select id="mk-voc" aria-label="${esc(t("f_vocations"))}"><option value="">${esc(t("mk_any_vocation"))}</option>${options(
      VOCATIONS.map((v) => [v, VOC_NAMES[v]]),
      m.vocation,
    )}</select>` +
    `<input id="mk-level" type="number" min="1" max="5000" placeholder="${esc(t("mk_level"))}" aria-label="${esc(t("mk_level"))}" value="${esc(m.level)}">` +
    `<select id="mk-sort" aria-label="${esc(t("mk_sort"))}">${options(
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
  const row = $("#mk-tags", body);
  latest("market-tags", row, (opts) => quiet(invoke("market_tags", {}, opts))).then((tags) => {
    if (!Array.isArray(tags)) return;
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

// A new search (new filters, page 1) makes every answer still on its way
// stale, and "more" only appends the answer of the page that was asked last
// under the current filters.
async function loadMarketList(more) {
  const m = state.market;
  const grid = $("#mk-list");
  if (!grid) return;
  const query = { q: m.q, vocation: m.vocation, level: m.level ? String(m.level) : "", sort: m.sort, tag: m.tag, page: String(m.page) };
  // An empty list waits in a placeholder, which also shows a failure; a list
  // on show stays until the new answer, a failure said by a toast.
  const fresh = !more && !grid.firstElementChild;
  if (fresh) grid.innerHTML = `<div class="card muted" data-wait role="status">…</div>`;
  const search = () => latest("market-list", fresh ? $("[data-wait]", grid) : grid, (opts) => invoke("market_search", { query }, opts));
  let res;
  try {
    res = await (fresh ? search() : act(null, search));
  } catch (_) {
    if (more) {
      m.page -= 1;
      drawMoreButton(true);
    }
    return;
  }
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
    mine = await act(null, () => latest("market-body", body, (opts) => invoke("market_mine", {}, opts)));
  } catch (_) {
    return;
  }
  if (!mine) return;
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
    `<div class="row" data-tiphost><h2>${esc(t("mk_attached"))}</h2>${info(t("mk_attached_i"), t("mk_attached"))}</div>` +
    grid(attachedCards, "mk_attached_none") +
    `<h2>${esc(t("mk_published"))}</h2>` +
    grid(publishedCards, "mk_published_none");
  bindCards(body);
  for (const b of $$("[data-apply]", body)) {
    b.addEventListener("click", () => applyDialog(attached.find((it) => String(it.id) === b.dataset.apply), b));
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
  drawView(backButton() + `<div class="card muted" style="margin-top:12px" data-wait role="status">…</div>`);
  wireBack();
  const main = $("main");
  if (main) main.scrollTop = 0;
  let it = null;
  try {
    it = await latest("view", $("#view [data-wait]"), (opts) => invoke("market_get", { id }, opts));
  } catch (err) {
    // An item that is gone says so; any other failure stays in the placeholder.
    if (!err || err.code !== "not_found") return;
    it = null;
  }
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
  const screen = drawView(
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
      : ""),
  );
  wireBack();
  // What follows an action draws only while this item's page is on show.
  const again = whileShown(screen, () => marketDetail(id));
  const onPage = (fn) => whileShown(screen, fn);
  $("#mk-like", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("market_like", { id, on: !it.liked })).then(again, shown);
  });
  $("#mk-attach", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("market_attach", { id, on: !it.attached })).then(() => {
      toast(t(it.attached ? "mk_detached" : "mk_attached_ok"));
      state.mkHome = null;
      return again();
    }, shown);
  });
  $("#mk-fork", view).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("market_fork", { id })).then((nid) => {
      toast(t("mk_forked"));
      // The copy is the user's own: its details form opens at once.
      onPage(() => {
        state.market.detail = Number(nid);
        state.market.edit = { id: Number(nid), content: false };
        render();
      })();
    }, shown);
  });
  $("#mk-site", view).addEventListener("click", () => openUrl(SITE + "/market/" + id));
  $("#mk-apply", view).addEventListener("click", (ev) => applyDialog(it, ev.currentTarget));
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
      if (!(await askDestructive(t("mk_confirm_delete", { name: it.name }), t("mk_delete")))) return;
      act(del, () => invoke("market_delete", { id })).then(() => {
        toast(t("mk_deleted"));
        onPage(() => {
          state.market.detail = null;
          state.market.tab = "mine";
          render();
        })();
      }, shown);
    });
  }
}
