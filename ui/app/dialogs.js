// In-window dialogs and the yes/no question.

// #modal holds one dialog at a time, shown as a modal dialog named by its
// title (the element "dlg-title"): the page behind is inert, the focus moves
// to the dialog's first control and stays inside it, Escape does what its
// back button does, and closing it gives the focus back to the control that
// had it before the first of a row of dialogs opened.
const dialog = { opener: null, escape: null };

function focusables(root) {
  return $$("a[href], button, input, select, textarea, [tabindex]", root).filter(
    (el) => !el.disabled && el.tabIndex >= 0 && el.getClientRects().length > 0,
  );
}

function setInert(on) {
  for (const sel of ["#app", "#auth"]) {
    const el = $(sel);
    if (el) el.inert = on;
  }
}

// Draws a dialog card (extra classes `cls`, content `inner`) into #modal and
// shows it; `escape` runs on the Escape key. Answers the card.
function showModal(cls, inner, escape) {
  const modal = $("#modal");
  if (modal.hidden) dialog.opener = document.activeElement;
  // A dialog still being asked for must not draw over this one.
  supersede("dialog");
  modal.onclick = null;
  modal.innerHTML =
    `<div class="overlay"><div class="card${cls}" role="dialog" aria-modal="true" aria-labelledby="dlg-title" tabindex="-1">` +
    inner +
    `</div></div>`;
  dialog.escape = escape;
  setInert(true);
  modal.hidden = false;
  const card = $(".overlay > .card", modal);
  (focusables(card)[0] || card).focus();
  return card;
}

// Hides #modal (emptied unless `keep`) and hands the focus back.
function hideModal(keep) {
  const modal = $("#modal");
  modal.hidden = true;
  if (!keep) modal.innerHTML = "";
  dialog.escape = null;
  setInert(false);
  const back = dialog.opener;
  dialog.opener = null;
  if (back && back.isConnected && typeof back.focus === "function") back.focus();
}

function onDialogKey(ev) {
  const modal = $("#modal");
  if (modal.hidden) {
    // Escape closes the tip of the (i) button that has the focus.
    const open = ev.key === "Escape" && document.activeElement && document.activeElement.closest("button.info[aria-expanded=true]");
    if (open) open.click();
    return;
  }
  if (ev.key === "Escape") {
    ev.preventDefault();
    if (dialog.escape) dialog.escape();
    return;
  }
  const card = $(".overlay > .card", modal);
  if (ev.key !== "Tab" || !card) return;
  const list = focusables(card);
  const at = list.indexOf(document.activeElement);
  let next = null;
  if (list.length === 0) next = card;
  else if (at < 0) next = ev.shiftKey ? list[list.length - 1] : list[0];
  else if (ev.shiftKey && at === 0) next = list[list.length - 1];
  else if (!ev.shiftKey && at === list.length - 1) next = list[0];
  if (next) {
    ev.preventDefault();
    next.focus();
  }
}

function ask(question, yes, no) {
  return askWith(question, yes, no, false);
}

// A question whose yes loses data or access: the yes reads as dangerous and
// comes second, so the focus (and Enter) starts on the safe answer.
function askDestructive(question, yes, no) {
  return askWith(question, yes, no, true);
}

function askWith(question, yes, no, destructive) {
  const modal = $("#modal");
  let settle = null;
  const answer = (yesNo) => {
    // The markup stays, hidden; a later dialog replaces it.
    hideModal(true);
    settle(yesNo);
  };
  const yesBtn = `<button class="btn ${destructive ? "destroy" : "primary"}" type="button" data-a="1">${esc(yes)}</button>`;
  const noBtn = `<button class="btn" type="button" data-a="0">${esc(no === undefined ? t("back") : no)}</button>`;
  showModal(
    destructive ? " destructive" : "",
    `<p id="dlg-title">${esc(question)}</p><div class="buttons">` + (destructive ? noBtn + yesBtn : yesBtn + noBtn) + `</div>`,
    () => answer(false),
  );
  return new Promise((resolve) => {
    settle = resolve;
    modal.onclick = (ev) => {
      const el = ev.target instanceof Element ? ev.target.closest("[data-a]") : null;
      if (!el) return;
      answer(el.getAttribute("data-a") === "1");
    };
  });
}
