// Controls and formatting: command calls, element lookup, escaping, sizes and
// times, icons, the toast, info tips, the yes/no question, the action runner
// and thin wrappers over the clipboard, links and notifications.

function invoke(name, args) {
  return Promise.resolve().then(() => window.orvel.invoke(name, args || {}));
}

function $(sel, root) {
  return (root || document).querySelector(sel);
}

function $$(sel, root) {
  return Array.from((root || document).querySelectorAll(sel));
}

const ESC = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

function esc(v) {
  return (v === null || v === undefined ? "" : String(v)).replace(/[&<>"']/g, (c) => ESC[c]);
}

function fmtNumber(n, decimals) {
  return new Intl.NumberFormat(LANG, { maximumFractionDigits: decimals, minimumFractionDigits: 0 }).format(n);
}

function fmtBytes(n) {
  if (!n) return "0 MB";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let u = 0;
  let v = Number(n);
  while (v >= 1024 && u < units.length - 1) {
    v /= 1024;
    u++;
  }
  const decimals = u >= 2 && v < 10 ? 1 : 0;
  return fmtNumber(v, decimals) + " " + units[u];
}

function fmtMB(mb) {
  return fmtBytes(Number(mb) * 1024 * 1024);
}

function fmtWhen(secs) {
  return new Intl.DateTimeFormat(LANG, { dateStyle: "medium", timeStyle: "short" }).format(new Date(secs * 1000));
}

function ago(secs) {
  if (!secs) return t("never");
  const s = Math.round(secs - Date.now() / 1000);
  const rtf = new Intl.RelativeTimeFormat(LANG, { numeric: "auto" });
  const mag = Math.abs(s);
  const unit = mag >= 86400 ? ["day", 86400] : mag >= 3600 ? ["hour", 3600] : mag >= 60 ? ["minute", 60] : null;
  if (!unit) return rtf.format(0, "second");
  return rtf.format(Math.floor(s / unit[1] + 0.5), unit[0]);
}

function svg(inner, paint, size) {
  const dim = size ? ` width="${size}" height="${size}"` : "";
  return `<svg viewBox="0 0 24 24"${dim} aria-hidden="true" ${paint}>${inner}</svg>`;
}

const STROKE = (w) => `fill="none" stroke="currentColor" stroke-width="${w}" stroke-linecap="round"`;

const ICON = {
  check: svg('<path d="M5 12.5l4.5 4.5L19 7.5"/>', STROKE(2.5) + ' stroke-linejoin="round"'),
  sync: svg(
    '<path d="M12 4V1L8 5l4 4V6c3.31 0 6 2.69 6 6 0 1.01-.25 1.97-.7 2.8l1.46 1.46C19.54 15.03 20 13.57 20 12c0-4.42-3.58-8-8-8zm0 14c-3.31 0-6-2.69-6-6 0-1.01.25-1.97.7-2.8L5.24 7.74C4.46 8.97 4 10.43 4 12c0 4.42 3.58 8 8 8v3l4-4-4-4v3z"/>',
    'fill="currentColor"',
  ),
  pause: svg('<path d="M7 5h3.5v14H7zM13.5 5H17v14h-3.5z"/>', 'fill="currentColor"'),
  alert: svg('<path d="M12 3 2 20h20L12 3z"/><path d="M12 10v4M12 17h.01"/>', STROKE(2.2)),
  lock: svg(
    '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
    'fill="none" stroke="currentColor" stroke-width="2"',
    16,
  ),
};

function toast(msg) {
  const el = $("#toast");
  el.textContent = msg === null || msg === undefined ? "" : String(msg);
  el.hidden = false;
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => {
    el.hidden = true;
  }, 2600);
}

function info(text) {
  return `<button class="info" type="button" aria-expanded="false" data-tip="${esc(text)}">i</button>`;
}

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
  } else {
    const tip = document.createElement("div");
    tip.className = "tip";
    tip.textContent = btn.getAttribute("data-tip") || "";
    host.appendChild(tip);
  }
}

function ask(question, yes, no) {
  const modal = $("#modal");
  modal.innerHTML =
    `<div class="overlay"><div class="card"><p>${esc(question)}</p><div class="buttons">` +
    `<button class="btn primary" type="button" data-a="1">${esc(yes)}</button>` +
    `<button class="btn" type="button" data-a="0">${esc(no === undefined ? t("back") : no)}</button>` +
    `</div></div></div>`;
  modal.hidden = false;
  return new Promise((resolve) => {
    modal.onclick = (ev) => {
      const el = ev.target instanceof Element ? ev.target.closest("[data-a]") : null;
      if (!el) return;
      modal.hidden = true;
      resolve(el.getAttribute("data-a") === "1");
    };
  });
}

async function act(button, fn, msgEl) {
  if (button) button.disabled = true;
  if (msgEl) msgEl.textContent = "";
  try {
    return await fn();
  } catch (err) {
    const text = errorText(err);
    if (msgEl) msgEl.textContent = text;
    else toast(text);
    throw err;
  } finally {
    if (button) button.disabled = false;
  }
}

function quiet(promise) {
  return Promise.resolve(promise).catch(() => undefined);
}

function copy(text) {
  if (!navigator.clipboard || !navigator.clipboard.writeText) return;
  navigator.clipboard.writeText(String(text)).then(
    () => toast(t("copied")),
    () => toast(text),
  );
}

function openUrl(url) {
  const o = window.orvel;
  if (o && o.opener && typeof o.opener.openUrl === "function") {
    quiet(o.opener.openUrl(url));
  } else {
    window.open(url, "_blank", "noopener");
  }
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
