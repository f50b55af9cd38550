// What the stories on the real native side share: a host of their own per
// story, a fresh account, changes to the client folder that no cycle sees by
// halves, and waits on the status the service sends.
"use strict";
const zlib = require("node:zlib");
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

// Each story starts on a fresh computer: devserver, client folder and
// service data of its own. `env` reaches the host alone: ORVEL_PAGE_HOST_WORLD
// names a folder where it finds an earlier host's world and leaves its own,
// ORVEL_PAGE_HOST_SERVER=down starts it with the server not there.
async function withHost(body, env = {}) {
  const saved = Object.fromEntries(Object.keys(env).map((k) => [k, process.env[k]]));
  Object.assign(process.env, env);
  // The host's process takes the environment as it starts, before the first wait.
  const opening = openHost();
  for (const [k, v] of Object.entries(saved)) {
    if (v === undefined) delete process.env[k];
    else process.env[k] = v;
  }
  const host = await opening;
  try {
    await body(host);
  } finally {
    // A held request would keep the work line, and the host's stop, waiting.
    await host.request("POST", "/__test/release").catch(() => undefined);
    await host.close();
  }
}

// The server that takes requests and never answers them, until released;
// the server gone and back on its address, its accounts kept.
const hold = (host, method, prefix) => host.request("POST", "/__test/hold", { method, prefix });
const release = (host) => host.request("POST", "/__test/release");
const serverUp = (host, up) => host.request("POST", "/__test/server", { up });

// What the frame and home say, each time any of it changes, from the moment
// it runs (as a page's first script, or at once): the pill, home's heading,
// the line beside "Save now", the live installation's card and the followed
// profile. window.__said holds them, each with its time.
function watchWords() {
  window.__said = [];
  let last = "";
  const text = (sel) => {
    const el = document.querySelector(sel);
    return el ? el.textContent : null;
  };
  const look = () => {
    const now = {
      pill: text("#pill-text"),
      heading: text("#view .hero h1"),
      kept: text("#kept"),
      card: text('[data-install="live"] p'),
      profile: text('#view .hero [data-go="profiles"]'),
    };
    const key = JSON.stringify(now);
    if (key === last) return;
    last = key;
    window.__said.push({ at: Date.now(), ...now });
  };
  new MutationObserver(look).observe(document, { subtree: true, childList: true, characterData: true });
  look();
}
const startWatchingWords = (page) => page.evaluate(watchWords);
const wordsSaid = (page, since = 0) => page.evaluate((t) => window.__said.filter((s) => s.at >= t), since);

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

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "latin1");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}
const two = (n) => String(n).padStart(2, "0");

// A screenshot as the game client writes it, so the screenshot pass takes
// it: the client's name for the time, character and event, and a PNG whose
// texts name the client and that same time. `seed` makes the pixels differ.
function clientShot(unix, character, event, seed = 1) {
  const d = new Date(unix * 1000);
  const [y, mo, da, h, mi, se] = [d.getUTCFullYear(), two(d.getUTCMonth() + 1), two(d.getUTCDate()), two(d.getUTCHours()), two(d.getUTCMinutes()), two(d.getUTCSeconds())];
  const name = `${y}-${mo}-${da}_${h}${mi}${se}000_${character}_${event}.png`;
  const [w, rows] = [64, 40];
  const raw = Buffer.alloc((1 + 3 * w) * rows);
  for (let r = 0; r < rows; r++) for (let i = 1; i <= 3 * w; i++) raw[r * (1 + 3 * w) + i] = (i * 7 + r * 5 + seed * 31) & 0xff;
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(rows, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  const bytes = Buffer.concat([
    Buffer.from("\x89PNG\r\n\x1a\n", "latin1"),
    chunk("IHDR", ihdr),
    chunk("tEXt", Buffer.from("Software\0Orvel Client", "latin1")),
    chunk("tEXt", Buffer.from(`Creation Time\0${y}:${mo}:${da} ${h}:${mi}:${se}`, "latin1")),
    chunk("IDAT", zlib.deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return { name, bytes };
}

// Publishes this computer's hotkeys as a market item named `name` through
// the market's form; gives the item's id once its page is on show.
async function publishHotkeys(page, name) {
  await page.click('nav .tab[data-view="market"]');
  await page.click("#mk-publish");
  await page.waitForSelector("#pf-go");
  await page.check('[data-mpart="hotkeys"]');
  await page.fill("#pf-name", name);
  await page.click("#pf-go");
  await page.waitForSelector("#mk-apply");
  const published = await page.evaluate(() => window.__calls.filter((c) => c.name === "market_publish"));
  return published.at(-1).reply.ok;
}

// Asks a command until `until` holds for its answer, and gives that answer.
async function answerWhen(page, name, args, until, what) {
  const deadline = Date.now() + 120000;
  for (;;) {
    const v = await invoke(page, name, args).catch(() => null);
    if (v && until(v)) return v;
    if (Date.now() > deadline) throw new Error(`${name} never came to ${what}: ${JSON.stringify(v)}`);
    await new Promise((r) => setTimeout(r, 250));
  }
}

module.exports = {
  invoke,
  toastIs,
  answerAsk,
  optionsText,
  hotkeySet,
  withHost,
  hold,
  release,
  serverUp,
  watchWords,
  startWatchingWords,
  wordsSaid,
  settled,
  signedUp,
  change,
  publishHotkeys,
  clientShot,
  answerWhen,
};
