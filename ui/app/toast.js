// The toast: one short message at a time, placed where it hides no control.

// One live region: a success is read when the reader is free, a failure at once.
// A `lasting` toast stays until the next toast or until unToast takes it back.
function toast(msg, urgent, lasting) {
  const el = $("#toast");
  el.setAttribute("role", urgent ? "alert" : "status");
  el.setAttribute("aria-live", urgent ? "assertive" : "polite");
  el.hidden = false;
  el.textContent = msg === null || msg === undefined ? "" : String(msg);
  placeToast(el);
  followToast(el, true);
  clearTimeout(toast.timer);
  toast.timer = lasting ? null : setTimeout(() => hideToast(el), 2600);
}

function hideToast(el) {
  el.hidden = true;
  followToast(el, false);
}

// Takes back a lasting toast, unless another has taken its place.
function unToast(msg) {
  const el = $("#toast");
  if (!el.hidden && toast.timer === null && el.textContent === msg) hideToast(el);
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
