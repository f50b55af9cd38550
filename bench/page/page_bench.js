// The page's memory over a long life in the tray: Debian's Chromium (through
// the page tests' playwright-core) on the real page and native side (the page
// test host: dispatcher, service, page commands, devserver). Every answer of
// the native side comes late, so that most loads are superseded by the next
// tab before they answer. The JS heap, after collections forced through the
// DevTools protocol, after TOURS tours of every screen, over the heap after
// the first tour.
//   node page_bench.js   (ORVEL_PAGE_HOST names the page test host)
"use strict";
const path = require("node:path");
const TESTS = path.join(__dirname, "..", "..", "tests", "page");
const { openHost } = require(path.join(TESTS, "harness"));
const { signedUp } = require(path.join(TESTS, "real_story"));

const TOURS = Number(process.env.TOURS || 50);
const VIEWS = ["home", "history", "profiles", "market", "choice", "space", "account"];
// Time on each tab, below the slowest answers: most loads are left unanswered.
const STAY_MS = 90;

// Each answer is held 60 to 460 ms (a fixed sequence), wherever it comes from.
const SLOW = `(() => {
  let real = null;
  let n = 0;
  const slow = (inner) => ({
    post(text) {
      const wait = 60 + ((n++ * 137) % 400);
      return inner.post(text).then((reply) => new Promise((resolve) => setTimeout(() => resolve(reply), wait)));
    },
  });
  Object.defineProperty(window, "__orvelTransport", {
    configurable: true,
    get: () => real,
    // The host's transport is slowed once; the call recorder set over it is not.
    set: (t) => { real = real ? t : slow(t); },
  });
})();`;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

async function heap(page, cdp) {
  // Every answer in (the slowest is under half a second), then the recorder
  // of the test harness emptied: it is not the page's.
  await pause(1500);
  await page.evaluate(() => {
    window.__calls.length = 0;
  });
  for (let i = 0; i < 3; i++) await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  // Elements kept by what waited for a load are not on the JS heap: shown beside it.
  const { nodes, jsEventListeners } = await cdp.send("Memory.getDOMCounters");
  return { used: usedSize, nodes, listeners: jsEventListeners };
}

async function tour(page) {
  for (const view of VIEWS) {
    await page.click(`nav .tab[data-view="${view}"]`);
    await pause(STAY_MS);
  }
  // The last screen of a tour is left to answer; the next tour starts at home.
  await pause(600);
}

async function main() {
  const host = await openHost();
  try {
    await host.context.addInitScript(SLOW);
    const page = await host.open();
    await signedUp(page, "ana");
    const cdp = await host.context.newCDPSession(page);
    await cdp.send("HeapProfiler.enable");
    await tour(page);
    const first = await heap(page, cdp);
    for (let i = 1; i < TOURS; i++) await tour(page);
    const last = await heap(page, cdp);
    if (page.errors.length) throw new Error(`the page failed: ${page.errors.map(String).join("; ")}`);
    const mb = (b) => (b / 1048576).toFixed(2);
    const line = (h) => `${mb(h.used)} MB, ${h.nodes} DOM nodes, ${h.listeners} listeners`;
    console.log(`after the first tour: JS heap ${line(first)}`);
    console.log(`after ${TOURS} tours: JS heap ${line(last)}`);
    console.log(`figure page.heap_after_tours_over_first ${(last.used / first.used).toFixed(3)} goal <= 1.2`);
  } finally {
    await host.close();
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
