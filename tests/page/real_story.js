// What the stories on the real native side share: a host of their own per
// story, a fresh account, changes to the client folder that no cycle sees by
// halves, and waits on the status the service sends.
"use strict";
const { openHost } = require("./harness");

const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.orvel.invoke(n, a), [name, args]);
// The toast keeps its text after it hides, so a slow poll still finds it.
const toastIs = (page, start) => page.waitForFunction((s) => $("#toast").textContent.startsWith(s), start);

// Answers the question on show and gives its text.
async function answerAsk(page, yes) {
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  const question = await page.textContent("#modal p");
  await page.click(`#modal [data-a="${yes ? 1 : 0}"]`);
  return question;
}

// Options in the client's own layout, keys sorted, so the bytes the system
// writes back are the bytes written here.
function optionsText(o) {
  const sorted = Object.fromEntries(
    Object.keys(o)
      .sort()
      .map((k) => [k, o[k]]),
  );
  return Buffer.from(JSON.stringify(sorted, null, 4) + "\n");
}
const hotkeySet = (extra = {}) => ({ actionBarOptions: { mappings: [] }, chatOff: [], chatOn: [], ...extra });

// Each story starts on a fresh computer: devserver, client folder and service data of its own.
async function withHost(body) {
  const host = await openHost();
  try {
    await body(host);
  } finally {
    await host.close();
  }
}

// The live installation's last outcome once no cycle runs and its version is
// not one of `seen`.
async function settled(page, seen = []) {
  const handle = await page.waitForFunction((seen) => {
    const st = state.status;
    const inst = st && (st.installs || []).find((i) => i.channel === "live");
    if (!st || st.working || !inst || !inst.last || seen.includes(inst.last.version)) return null;
    return inst.last;
  }, seen);
  return handle.jsonValue();
}

// A fresh account through the real command; answers the first cycle's outcome.
async function signedUp(page, name) {
  await invoke(page, "register", { name, email: `${name}@example.com`, password: "password1", invite: null });
  return settled(page);
}

// Writes files into the client folder with the service paused, so no cycle
// sees half of them, runs `alsoPaused` meanwhile, then saves now from home.
async function change(host, page, files, alsoPaused = () => undefined) {
  await invoke(page, "set_paused", { paused: true });
  await page.waitForFunction(() => state.status.paused && !state.status.working);
  alsoPaused();
  for (const [rel, bytes] of files) await host.writeClientFile(rel, bytes);
  await invoke(page, "set_paused", { paused: false });
  await page.click('nav .tab[data-view="home"]');
  await page.click("#save-now:not([disabled])");
}

module.exports = { invoke, toastIs, answerAsk, optionsText, hotkeySet, withHost, settled, signedUp, change };
