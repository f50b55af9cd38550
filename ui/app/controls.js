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

// Numbers and relative times are written here rather than by Intl: its
// formatters bring the whole locale library into the page for a few digits
// and words (the home screen shows both). They give Intl's texts exactly, in
// the page's four languages. Dates, shown on the screens a user opens, keep
// Intl.
const NUMBER_STYLE = {
  en: { decimal: ".", group: ",", minGroup: 1 },
  pt: { decimal: ",", group: ".", minGroup: 1 },
  es: { decimal: ",", group: ".", minGroup: 2 },
  pl: { decimal: ",", group: "\u00a0", minGroup: 2 },
};

// The integer and fraction digits of a finite n >= 0 in its shortest
// decimal form, without an exponent.
function decimalDigits(n) {
  const [mantissa, exp] = String(n).split("e");
  const [whole, frac = ""] = mantissa.split(".");
  let digits = whole + frac;
  let point = whole.length + Number(exp || 0);
  if (point <= 0) {
    digits = "0".repeat(1 - point) + digits;
    point = 1;
  }
  if (point > digits.length) digits += "0".repeat(point - digits.length);
  return [digits.slice(0, point), digits.slice(point)];
}

// At most `decimals` fraction digits, rounded half away from zero on the
// shortest form (1.15 gives 1.2, as Intl does, where toFixed gives 1.1).
function fmtNumber(n, decimals) {
  const v = Number(n);
  if (Number.isNaN(v)) return "NaN";
  const sign = v < 0 || Object.is(v, -0) ? "-" : "";
  if (!Number.isFinite(v)) return sign + "∞";
  const [whole, frac] = decimalDigits(Math.abs(v));
  let kept = BigInt(whole + frac.slice(0, decimals).padEnd(decimals, "0"));
  if (Number(frac.charAt(decimals) || 0) >= 5) kept += 1n;
  const digits = kept.toString().padStart(decimals + 1, "0");
  let int = digits.slice(0, digits.length - decimals);
  const fraction = digits.slice(digits.length - decimals).replace(/0+$/, "");
  const style = NUMBER_STYLE[LANG] || NUMBER_STYLE.en;
  if (int.length >= 3 + style.minGroup) int = int.replace(/\B(?=(\d{3})+$)/g, style.group);
  return sign + int + (fraction ? style.decimal + fraction : "");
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

// One date formatter per language and options: each Intl.DateTimeFormat
// loads the language's calendar data, and lists of dates format hundreds.
const DATE_FORMATS = new Map();

function dateFormat(options) {
  const key = LANG + "|" + JSON.stringify(options);
  let f = DATE_FORMATS.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(LANG, options);
    DATE_FORMATS.set(key, f);
  }
  return f;
}

function fmtWhen(secs) {
  return dateFormat({ dateStyle: "medium", timeStyle: "short" }).format(new Date(secs * 1000));
}

// Relative times as Intl.RelativeTimeFormat writes them with numeric
// "auto": a word for now and the nearest days, else a counted phrase, its
// form by the language's plural rule (Polish has three for whole numbers).
const RELATIVE = {
  en: {
    now: "now",
    days: { "-1": "yesterday", 1: "tomorrow" },
    past: (n, form) => `${n} ${form} ago`,
    future: (n, form) => `in ${n} ${form}`,
    forms: { minute: ["minute", "minutes"], hour: ["hour", "hours"], day: ["day", "days"] },
  },
  pt: {
    now: "agora",
    days: { "-2": "anteontem", "-1": "ontem", 1: "amanhã", 2: "depois de amanhã" },
    past: (n, form) => `há ${n} ${form}`,
    future: (n, form) => `em ${n} ${form}`,
    forms: { minute: ["minuto", "minutos"], hour: ["hora", "horas"], day: ["dia", "dias"] },
  },
  es: {
    now: "ahora",
    days: { "-2": "anteayer", "-1": "ayer", 1: "mañana", 2: "pasado mañana" },
    past: (n, form) => `hace ${n} ${form}`,
    future: (n, form) => `dentro de ${n} ${form}`,
    forms: { minute: ["minuto", "minutos"], hour: ["hora", "horas"], day: ["día", "días"] },
  },
  pl: {
    now: "teraz",
    days: { "-2": "przedwczoraj", "-1": "wczoraj", 1: "jutro", 2: "pojutrze" },
    past: (n, form) => `${n} ${form} temu`,
    future: (n, form) => `za ${n} ${form}`,
    forms: {
      minute: ["minutę", "minuty", "minut"],
      hour: ["godzinę", "godziny", "godzin"],
      day: ["dzień", "dni", "dni"],
    },
  },
};

// The form of a whole count: one, else (Polish) few for 2–4 past the teens,
// else the last.
function countForm(forms, digits) {
  if (digits === "1") return forms[0];
  if (forms.length < 3) return forms[1];
  const ten = Number(digits.slice(-2)) % 10;
  const teens = Number(digits.slice(-2)) >= 12 && Number(digits.slice(-2)) <= 14;
  return ten >= 2 && ten <= 4 && !teens ? forms[1] : forms[2];
}

function relativeTime(count, unit) {
  const words = RELATIVE[LANG] || RELATIVE.en;
  if (unit === "day" && Object.prototype.hasOwnProperty.call(words.days, count)) return words.days[count];
  const form = countForm(words.forms[unit], decimalDigits(Math.abs(count))[0]);
  return (count < 0 ? words.past : words.future)(fmtNumber(Math.abs(count), 0), form);
}

function ago(secs) {
  if (!secs) return t("never");
  const s = Math.round(secs - Date.now() / 1000);
  const mag = Math.abs(s);
  const unit = mag >= 86400 ? ["day", 86400] : mag >= 3600 ? ["hour", 3600] : mag >= 60 ? ["minute", 60] : null;
  if (!unit) return (RELATIVE[LANG] || RELATIVE.en).now;
  return relativeTime(Math.floor(s / unit[1] + 0.5), unit[0]);
}

// An icon is a picture of ui/icons shown as a CSS mask over the text colour:
// WebKit keeps far less for these than for inline SVG drawings.
function icon(name, extra) {
  return `<span class="icon icon-${name}${extra ? " " + extra : ""}" aria-hidden="true"></span>`;
}

const ICON = {
  check: icon("check"),
  sync: icon("sync"),
  pause: icon("pause"),
  alert: icon("alert"),
  lock: icon("lock"),
};

// One live region: a success is read when the reader is free, a failure at once.
function toast(msg, urgent) {
  const el = $("#toast");
  el.setAttribute("role", urgent ? "alert" : "status");
  el.setAttribute("aria-live", urgent ? "assertive" : "polite");
  el.hidden = false;
  el.textContent = msg === null || msg === undefined ? "" : String(msg);
  placeToast(el);
  followToast(el, true);
  clearTimeout(toast.timer);
  toast.timer = setTimeout(() => {
    el.hidden = true;
    followToast(el, false);
  }, 2600);
}

// The toast sits at the foot of the window; when controls are under it, it
// moves to the first of the window's head, then its corners, that has none,
// else, narrower, to the first free spot from the foot up along the window's
// right, left and middle, else to where it hides the fewest, never the
// control that has the focus: it never hides the button whose outcome it
// tells. It keeps to that while it is shown: the screen it reports on is
// often drawn again just after (a list reloaded, an item's page), and the
// user may scroll.
const TOAST_PLACES = [[], ["top"], ["side"], ["top", "side"]];
const TOAST_EDGE = 18;

// The part of a control that can be seen: inside the window, and inside the
// screen or dialog that scrolls it.
function shownRect(c) {
  const r = c.getBoundingClientRect();
  const box = { left: Math.max(r.left, 0), top: Math.max(r.top, 0), right: Math.min(r.right, innerWidth), bottom: Math.min(r.bottom, innerHeight) };
  const host = c.parentElement && c.parentElement.closest("main, .overlay > .card");
  if (host) {
    const h = host.getBoundingClientRect();
    box.left = Math.max(box.left, h.left);
    box.top = Math.max(box.top, h.top);
    box.right = Math.min(box.right, h.right);
    box.bottom = Math.min(box.bottom, h.bottom);
  }
  return box.right > box.left && box.bottom > box.top ? box : null;
}

function placeToast(el) {
  const modal = $("#modal");
  const root = modal.hidden ? document : modal;
  const controls = [];
  for (const c of $$("button, input, select, textarea, a[href], [tabindex]", root)) {
    if (c === el || !(c.tabIndex >= 0 || c.disabled) || c.getClientRects().length === 0) continue;
    const box = shownRect(c);
    if (box) controls.push({ c, box });
  }
  const active = document.activeElement;
  const meets = (a, b) => a.left < b.right + 4 && b.left < a.right + 4 && a.top < b.bottom + 4 && b.top < a.bottom + 4;
  const score = (a) => {
    let n = 0;
    for (const { c, box } of controls) if (meets(a, box)) n += c === active ? 1000 : 1;
    return n;
  };
  const put = (place) => {
    el.classList.toggle("top", place.includes("top"));
    el.classList.toggle("side", place.includes("side"));
    el.classList.remove("free");
    el.style.left = "";
    el.style.top = "";
  };
  let best = null;
  for (const place of TOAST_PLACES) {
    put(place);
    const n = score(el.getBoundingClientRect());
    if (n === 0) return;
    if (best === null || n < best.n) best = { n, apply: () => put(place) };
  }
  // A narrower toast, tried from the foot of the window up.
  put([]);
  el.classList.add("free");
  el.style.left = TOAST_EDGE + "px";
  el.style.top = TOAST_EDGE + "px";
  const size = el.getBoundingClientRect();
  const w = size.width;
  const h = size.height;
  const xs = [innerWidth - TOAST_EDGE - w, TOAST_EDGE, (innerWidth - w) / 2];
  for (let y = innerHeight - TOAST_EDGE - h; y >= TOAST_EDGE; y -= 6) {
    for (const x of xs) {
      const n = score({ left: x, top: y, right: x + w, bottom: y + h });
      if (n === 0) {
        el.style.left = Math.round(x) + "px";
        el.style.top = Math.round(y) + "px";
        return;
      }
      if (n < best.n) {
        best = {
          n,
          apply: () => {
            put([]);
            el.classList.add("free");
            el.style.left = Math.round(x) + "px";
            el.style.top = Math.round(y) + "px";
          },
        };
      }
    }
  }
  best.apply();
}

// While the toast is shown, a change of the page, a scroll or a new window
// size places it again, once per frame at most.
const toastFollow = { observer: null, frame: 0, el: null };

function placeToastSoon() {
  if (toastFollow.frame) return;
  toastFollow.frame = requestAnimationFrame(() => {
    toastFollow.frame = 0;
    const el = toastFollow.el;
    if (el && !el.hidden) placeToast(el);
  });
}

function followToast(el, on) {
  const f = toastFollow;
  if (!f.observer) f.observer = new MutationObserver(placeToastSoon);
  f.observer.disconnect();
  window.removeEventListener("resize", placeToastSoon);
  document.removeEventListener("scroll", placeToastSoon, true);
  f.el = on ? el : null;
  if (!on) return;
  for (const sel of ["#app", "#auth", "#modal"]) {
    const host = $(sel);
    if (host) f.observer.observe(host, { childList: true, subtree: true, attributes: true, attributeFilter: ["hidden", "disabled", "class", "style"] });
  }
  window.addEventListener("resize", placeToastSoon);
  document.addEventListener("scroll", placeToastSoon, true);
}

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

/* In-window dialogs */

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

// The one way a user's action reports its failure, and it always does:
// beside the form while its line is on show, else in a toast over whatever
// screen is shown now, so an action that fails after the user moved on
// still leaves its trace. A superseded load never gets here: its answer is
// dropped before (see latest). An action that could not reach the server
// says which it was and that it was not done, for nothing tries it again by
// itself: the button's own name tells which, or `notDone`, the key of the
// sentence for an action without a button (a switch saved as it is flipped).
async function act(button, fn, msgEl, notDone) {
  const focused = button && document.activeElement === button;
  // Named before it runs: a button may say "Sending…" meanwhile.
  const action = button ? actionName(button) : "";
  if (button) button.disabled = true;
  if (msgEl) msgEl.textContent = "";
  try {
    return await fn();
  } catch (err) {
    const text = actionErrorText(err, action, notDone);
    if (msgEl && msgEl.isConnected) {
      // The line beside the form is read out as soon as it fills.
      msgEl.setAttribute("role", "alert");
      msgEl.textContent = text;
    } else toast(text, true);
    throw err;
  } finally {
    if (button) {
      button.disabled = false;
      // Disabling dropped the keyboard focus; the button takes it back.
      if (focused && button.isConnected && document.activeElement === document.body) button.focus();
    }
  }
}

// What a button does, as the user reads it: its accessible name, else its
// words, else (a button of an icon and a number) its title.
function actionName(button) {
  const words = (button.textContent || "").replace(/\s+/g, " ").trim();
  const name = button.getAttribute("aria-label") || (/\p{L}/u.test(words) ? words : "") || button.getAttribute("title") || "";
  return name.trim();
}

function actionErrorText(err, action, notDone) {
  if (!err || err.code !== "network") return errorText(err);
  if (notDone) return t(notDone);
  return action ? t("e_network_act", { action }) : errorText(err);
}

// A form sends on Enter in any of its fields as on a click of its button;
// while that button is disabled (its action under way) Enter sends nothing.
function onSubmit(form, fn) {
  form.addEventListener("submit", (ev) => {
    ev.preventDefault();
    fn();
  });
}

function quiet(promise) {
  return Promise.resolve(promise).catch(() => undefined);
}

/* Late answers */

// The page's one rule for answers that come late: a screen asks under a key
// (the part of the screen the answer fills) and names the element it will
// draw into. The answer is handed on only while its request is the newest
// under that key and that element is still on show; otherwise its promise
// is left unsettled, so nothing after it runs and a slow answer never draws
// over a newer screen or a newer answer. An abandoned promise is its own,
// and nothing holds it once its request is superseded or answered: what
// waits on it (a screen's frame and the elements it holds) is collected,
// even in a window that lives for weeks.
//
// An element marked data-wait is a placeholder that shows the wait: busy at
// once, a sentence once the wait passes WAIT_LIMIT_MS, and a failure in its
// place with a button that draws the screen again.
const WAIT_LIMIT_MS = 15000;
const asked = new Map();

function supersede(key) {
  const was = asked.get(key);
  if (was) was.drop();
  const entry = { drop: () => undefined };
  asked.set(key, entry);
  return entry;
}

function latest(key, anchor, request) {
  const entry = supersede(key);
  // The closures below reach the answer's settling functions, its element
  // and its placeholder only through `wanted`, which is dropped once the
  // request is superseded or answered.
  let wanted = null;
  const answer = new Promise((resolve, reject) => {
    wanted = { resolve, reject };
  });
  wanted.anchor = anchor;
  wanted.spot = anchor && anchor.hasAttribute && anchor.hasAttribute("data-wait") ? anchor : null;
  let timer = null;
  if (wanted.spot) {
    wanted.spot.setAttribute("aria-busy", "true");
    timer = setTimeout(() => {
      if (wanted && wanted.spot.isConnected) wanted.spot.textContent = t("wait_long");
    }, WAIT_LIMIT_MS);
  }
  entry.drop = () => {
    wanted = null;
    clearTimeout(timer);
  };
  const take = () => {
    const w = wanted;
    entry.drop();
    return w && asked.get(key) === entry && w.anchor && w.anchor.isConnected ? w : null;
  };
  Promise.resolve()
    .then(request)
    .then(
      (v) => {
        const w = take();
        if (w) w.resolve(v);
      },
      (err) => {
        const w = take();
        if (!w) return;
        if (w.spot) waitFailed(w.spot, err);
        w.reject(err);
      },
    );
  return answer;
}

// A placeholder whose answer failed says why, with a way to try again.
function waitFailed(spot, err) {
  spot.removeAttribute("aria-busy");
  spot.setAttribute("role", "alert");
  spot.classList.remove("muted");
  spot.classList.add("alert");
  spot.innerHTML =
    `<p>${esc(t("load_failed"))}</p><p class="small">${esc(errorText(err))}</p>` +
    `<button class="btn" type="button" data-retry>${esc(t("try_again"))}</button>`;
  // The placeholder's own way to try again, else the screen drawn again.
  const again = typeof spot.retry === "function" ? spot.retry : () => render();
  $("[data-retry]", spot).addEventListener("click", () => again());
}

// The same rule for what follows a user's action: `fn` runs only while
// `anchor` is still on show.
function whileShown(anchor, fn) {
  return (...a) => (anchor && anchor.isConnected ? fn(...a) : undefined);
}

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
