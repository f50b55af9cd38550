// The screens by view name, the document-wide handlers, and the start.

const views = {
  home: homeView,
  history: historyView,
  profiles: profilesView,
  choice: choiceView,
  space: spaceView,
  account: accountView,
  market: marketView,
};

document.addEventListener("click", onInfoClick);
document.addEventListener("click", onNavClick);
document.addEventListener("keydown", onDialogKey);
darkQuery.addEventListener("change", () => {
  if (state.settings) applyTheme(state.settings.theme);
});
document.addEventListener("visibilitychange", refreshProfiles);
window.addEventListener("focus", refreshProfiles);
// Relative times on the screen move on once a minute, as the minutes do.
setInterval(refreshAgo, 30000);
setLang();
start();
