// Helpers the screens share.

// A failure already shown by act needs nothing more from its caller.
function shown() {
  return undefined;
}

// Draws a whole screen into #view; answers its first element, which stands
// for this drawing of the screen (see latest and whileShown).
function drawView(html) {
  const view = $("#view");
  view.innerHTML = html;
  return view.firstElementChild;
}

// A screen's title over a card holding "…", while its answer is asked for;
// answers the card, a placeholder that shows the wait (see latest).
function waitingCard(titleKey) {
  drawView(`<h1>${esc(t(titleKey))}</h1><div class="card muted" data-wait role="status">…</div>`);
  return $("#view [data-wait]");
}

// The same, unless the screen is drawn again in place (after an action on
// it, or to bring it up to date): then the drawing on show stands for the
// wait until the fresh answer replaces it, and the window keeps its place
// in the screen instead of going back to the top.
function waitingOrShown(titleKey, inPlace) {
  const shown = inPlace ? $("#view").firstElementChild : null;
  return shown || waitingCard(titleKey);
}

// The <option> elements of a list of [value, label], the chosen value selected.
function options(list, chosen) {
  return list.map(([v, label]) => `<option value="${esc(v)}"${v === chosen ? " selected" : ""}>${esc(label)}</option>`).join("");
}
