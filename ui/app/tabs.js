// A strip of tabs (buttons carrying `attr`): a tab list whose selected tab is
// the one in the Tab order; the arrow keys, Home and End pick another tab,
// which keeps the focus once the strip is drawn again.
function tabStrip(strip, attr) {
  strip.setAttribute("role", "tablist");
  const tabs = $$(`[${attr}]`, strip);
  for (const b of tabs) {
    b.setAttribute("role", "tab");
    b.id = attr.replace(/^data-/, "") + "-tab-" + b.getAttribute(attr);
    b.tabIndex = b.getAttribute("aria-selected") === "true" ? 0 : -1;
  }
  strip.addEventListener("keydown", (ev) => {
    const at = tabs.indexOf(document.activeElement);
    const to = { ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: tabs.length - 1 }[ev.key];
    if (at < 0 || to === undefined) return;
    ev.preventDefault();
    const value = tabs[(to + tabs.length) % tabs.length].getAttribute(attr);
    tabs.find((b) => b.getAttribute(attr) === value).click();
    const now = $(`[${attr}="${value}"]`);
    if (now) now.focus();
  });
}
