// Info tips: an (i) button that opens and closes a short explanation.

// An (i) button named for what it explains (`about`); its tip, once open,
// describes it.
function info(text, about) {
  const name = about === undefined ? "" : ` aria-label="${esc(t("info_about", { name: about }))}"`;
  return `<button class="info" type="button" aria-expanded="false"${name} data-tip="${esc(text)}">i</button>`;
}

let tipCount = 0;

function onInfoClick(ev) {
  const btn = ev.target instanceof Element ? ev.target.closest("button.info") : null;
  if (!btn) return;
  const open = btn.getAttribute("aria-expanded") === "true";
  btn.setAttribute("aria-expanded", open ? "false" : "true");
  const host = btn.closest("[data-tiphost]") || btn.parentElement;
  if (!host) return;
  if (open) {
    const tip = Array.from(host.children).find((c) => c.classList.contains("tip"));
    if (tip) tip.remove();
    btn.removeAttribute("aria-describedby");
  } else {
    const tip = document.createElement("div");
    tip.className = "tip";
    tip.id = "tip-" + ++tipCount;
    tip.textContent = btn.getAttribute("data-tip") || "";
    host.appendChild(tip);
    btn.setAttribute("aria-describedby", tip.id);
  }
}
