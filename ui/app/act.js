// The runner of a user's action, and the quiet load whose failure only
// leaves something out.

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

// An action the work line runs (undo, go back, a choice, a profile, a market
// item) waits behind a backup under way, which may itself wait on a server
// that does not answer. After a moment of that, the page says so, naming the
// action, in a toast that stays until the answer comes: only while a backup
// runs, and with the server named once the backup is seen waiting on it.
// An action that needs the server itself (all but an undo) and gets no
// answer as long as a backup would be called silent says that it waits for
// the server: else only a disabled button would show, for up to the two
// minutes a request may wait.
const LINE_WAIT_MS = 1000;

function lineAct(button, fn, msgEl, { server = true } = {}) {
  const action = button ? actionName(button) : "";
  const asked = Date.now();
  let said = "";
  const say = () => {
    const st = state.status;
    let text = "";
    if (action && st && st.working) text = t(serverSilent(st) ? "line_waits_silent" : "line_waits", { action });
    else if (action && server && Date.now() - asked >= SILENT_MS) text = t("action_waits_server", { action });
    if (text === said) return;
    if (text) toast(text, false, true);
    else unToast(said);
    said = text;
  };
  let ticks = null;
  const first = setTimeout(() => {
    say();
    ticks = setInterval(say, 500);
  }, LINE_WAIT_MS);
  const done = () => {
    clearTimeout(first);
    clearInterval(ticks);
    if (said) unToast(said);
  };
  return act(button, () => Promise.resolve().then(fn).finally(done), msgEl);
}

// What a button does, as the user reads it: its accessible name, else its
// words, else (a button of an icon and a number) its title.
function actionName(button) {
  const words = (button.textContent || "").replace(/\s+/g, " ").trim();
  const name = button.getAttribute("aria-label") || (/\p{L}/u.test(words) ? words : "") || button.getAttribute("title") || "";
  return name.trim();
}

// A failure for want of the server: no connection to it ("network"), or it
// took the request and gave no answer in time ("timeout"), when what was
// asked may have been done after all.
function serverUnreachable(err) {
  return !!err && (err.code === "network" || err.code === "timeout");
}

// `notDone` is worded for no connection ("e_network_…"); its "e_timeout_…"
// twin says the same of a server that did not answer.
function actionErrorText(err, action, notDone) {
  if (!serverUnreachable(err)) return errorText(err);
  const timeout = err.code === "timeout";
  if (notDone) return t(timeout ? notDone.replace(/^e_network/, "e_timeout") : notDone);
  return action ? t(timeout ? "e_timeout_act" : "e_network_act", { action }) : errorText(err);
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
