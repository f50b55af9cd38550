// The theme (system, light or dark) and the dialog that asks what closing
// the window does.

const MOON = icon("moon");
const SUN = icon("sun");

const darkQuery = window.matchMedia("(prefers-color-scheme: dark)");

function isDark() {
  const fixed = document.documentElement.getAttribute("data-theme");
  if (fixed !== null) return fixed === "dark";
  return darkQuery.matches;
}

function applyTheme(theme) {
  const root = document.documentElement;
  if (theme === "light" || theme === "dark") root.setAttribute("data-theme", theme);
  else root.removeAttribute("data-theme");
  labelThemeButton();
}

// The button shows the theme it leads to, in the page's language (the
// frame labels it again when the language changes). Its tooltip is the
// page's own (style.css draws data-hint): one the web view draws from a
// title keeps its old text under the pointer after a click.
function labelThemeButton() {
  const btn = $("#theme-btn");
  if (!btn) return;
  const dark = isDark();
  const text = t(dark ? "theme_to_light" : "theme_to_dark");
  btn.innerHTML = dark ? SUN : MOON;
  btn.setAttribute("aria-label", text);
  btn.dataset.hint = text;
}

function setTheme(theme) {
  if (state.settings) state.settings.theme = theme;
  applyTheme(theme);
  const sel = $("#theme");
  if (sel) sel.value = theme;
  quiet(invoke("set_theme", { theme }));
}

// The page of the GNOME shell extension that shows tray icons.
const GNOME_TRAY_EXTENSION = "https://extensions.gnome.org/extension/615/appindicator-support/";

async function closeDialog() {
  const modal = $("#modal");
  // A second request while the dialog is on show keeps the one the user is
  // looking at; one still being asked for is replaced by the newer request.
  if (!modal.hidden && $("#cl-tray", modal)) return;
  const [tray, auto] = await latest("close-dialog", document.body, (opts) =>
    Promise.all([quiet(invoke("tray_info", {}, opts)), quiet(invoke("autostart", { on: null }, opts))]),
  );
  const visible = tray ? tray.visible !== false : true;
  const gnome = !!(tray && tray.gnome);
  let html = `<h2 id="dlg-title">${esc(t("cl_title"))}</h2>`;
  html += `<p class="muted">${esc(t(visible ? "cl_info" : "cl_info_bar"))}</p>`;
  if (!visible) {
    html += `<p class="small muted">${esc(t(gnome ? "cl_no_tray_gnome" : "cl_no_tray"))}`;
    if (gnome) html += ` <a href="#" id="cl-how">${esc(t("cl_how"))}</a>`;
    html += `</p>`;
  }
  html += `<label class="opt pick"><input type="checkbox" id="cl-auto"${auto === true ? " checked" : ""}> <span class="name">${esc(t("acc_autostart"))}</span></label>`;
  html += `<label class="opt pick"><input type="checkbox" id="cl-remember"> <span class="name">${esc(t("cl_remember"))}</span></label>`;
  html += `<div class="buttons"><button class="btn primary" type="button" id="cl-tray">${esc(t(visible ? "cl_tray" : "cl_minimize"))}</button>`;
  html += `<button class="btn" type="button" id="cl-quit">${esc(t("cl_quit"))}</button>`;
  html += `<button class="btn ghost" type="button" id="cl-cancel">${esc(t("back"))}</button></div>`;
  // Going back sends nothing: the window stays open.
  const card = showModal("", html, () => hideModal());
  const how = $("#cl-how", card);
  if (how) {
    how.addEventListener("click", (ev) => {
      ev.preventDefault();
      openUrl(GNOME_TRAY_EXTENSION);
    });
  }
  $("#cl-auto", card).addEventListener("change", (ev) => {
    quiet(invoke("autostart", { on: ev.target.checked }));
  });
  const answer = (action) => {
    const remember = $("#cl-remember", card).checked;
    hideModal();
    if (remember && state.settings) state.settings.close_action = action;
    quiet(invoke("close_window", { action, remember }));
  };
  $("#cl-tray", card).addEventListener("click", () => answer("tray"));
  $("#cl-quit", card).addEventListener("click", () => answer("quit"));
  $("#cl-cancel", card).addEventListener("click", () => hideModal());
}
