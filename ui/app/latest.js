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
// `request` is handed {signal} to pass to each invoke it makes: once the
// request is superseded, its calls still under way are given up, so the
// native side stops the work of an answer nobody will read.
//
// An element marked data-wait is a placeholder that shows the wait: busy at
// once, a sentence once the wait passes WAIT_LIMIT_MS, and a failure in its
// place with a button that draws the screen again.
const WAIT_LIMIT_MS = 15000;
const asked = new Map();

function supersede(key) {
  const was = asked.get(key);
  if (was) was.drop(true);
  const entry = { drop: () => undefined };
  asked.set(key, entry);
  return entry;
}

function latest(key, anchor, request) {
  const entry = supersede(key);
  let giveUp = new AbortController();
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
  // Superseded before its answer came, the request's calls still under way
  // are given up; answered, there is nothing left to give up.
  entry.drop = (superseded) => {
    wanted = null;
    clearTimeout(timer);
    if (superseded && giveUp) giveUp.abort();
    giveUp = null;
  };
  const take = () => {
    const w = wanted;
    entry.drop();
    return w && asked.get(key) === entry && w.anchor && w.anchor.isConnected ? w : null;
  };
  // Handed on as a value, not through a closure: the closures here must not
  // hold `request`, and through it what the screen's frame holds.
  Promise.resolve({ signal: giveUp.signal })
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
