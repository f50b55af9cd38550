// Thin wrappers over the clipboard, the opening of web addresses and
// desktop notifications.

function copy(text) {
  if (!navigator.clipboard || !navigator.clipboard.writeText) return;
  navigator.clipboard.writeText(String(text)).then(
    () => toast(t("copied")),
    () => toast(text),
  );
}

// An address that no browser took is not dropped in silence: a dialog says
// so and holds the address, ready to copy.
function openUrl(url) {
  const o = window.orvel;
  if (o && o.opener && typeof o.opener.openUrl === "function") {
    Promise.resolve()
      .then(() => o.opener.openUrl(url))
      .catch(() => notOpened(url));
  } else {
    // Without "noopener", whose answer is always null: the new window is
    // told nothing of this one by hand.
    const win = window.open(url, "_blank");
    if (win) win.opener = null;
    else notOpened(url);
  }
}

function notOpened(url) {
  const card = showModal(
    "",
    `<p id="dlg-title">${esc(t("link_not_opened"))}</p>` +
      `<input class="btn wide" id="link-url" readonly value="${esc(url)}" aria-label="${esc(t("link_address"))}">` +
      `<div class="buttons"><button class="btn primary" type="button" id="link-copy">${esc(t("copy"))}</button>` +
      `<button class="btn" type="button" id="link-ok">OK</button></div>`,
    () => hideModal(),
  );
  // The address, which the dialog starts on, is selected whenever it has the focus.
  const field = $("#link-url", card);
  field.addEventListener("focus", () => field.select());
  if (document.activeElement === field) field.select();
  $("#link-copy", card).addEventListener("click", () => copy(url));
  $("#link-ok", card).addEventListener("click", () => hideModal());
}

async function notify(title, body) {
  const n = window.orvel && window.orvel.notification;
  if (!n) return;
  try {
    let granted = await n.isPermissionGranted();
    if (!granted) granted = (await n.requestPermission()) === "granted";
    if (granted) await n.send({ title, body });
  } catch (_) {
    // A notification that cannot be sent is not worth a message.
  }
}
