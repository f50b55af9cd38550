// The document-wide handlers, and the start.

document.addEventListener("click", onInfoClick);
document.addEventListener("click", onNavClick);
document.addEventListener("keydown", onDialogKey);
darkQuery.addEventListener("change", () => {
  if (state.settings) applyTheme(state.settings.theme);
});
setLang();
start();
