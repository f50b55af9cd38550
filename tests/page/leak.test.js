// What a window that lives for weeks keeps: the page's real rule for late
// answers and its date formatting loaded into a bare context of Node, with
// forced collections. An answer that comes for a screen left or a request
// superseded must keep nothing alive of what waited for it, and dates are
// written without a new formatter each time.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const v8 = require("node:v8");
const vm = require("node:vm");

v8.setFlagsFromString("--expose-gc");
const gc = vm.runInNewContext("gc");

const SOURCE = ["latest.js", "format.js"]
  .map((f) => fs.readFileSync(path.join(__dirname, "..", "..", "ui", "app", f), "utf8"))
  .join("\n");

// Those files with the few globals of the other page files they reach.
function controls() {
  const context = vm.createContext({
    LANG: "en",
    state: { view: "home" },
    t: (key) => key,
    errorText: (e) => String(e && e.code),
    toasts: [],
    setTimeout,
    clearTimeout,
    AbortController,
  });
  vm.runInContext(SOURCE + "\nthis.latest = latest; this.fmtWhen = fmtWhen;", context);
  return context;
}

const settleAll = () => new Promise((resolve) => setImmediate(resolve));

async function collect() {
  for (let i = 0; i < 4; i++) {
    await settleAll();
    gc();
  }
}

test("superseded and abandoned loads keep nothing of what waited for them", async () => {
  const c = controls();
  const kept = [];
  const answers = [];
  const anchor = { isConnected: true };
  const gone = { isConnected: false };
  // 2,000 loads, each superseded by the next before its answer comes; what
  // waits on each holds 160 KB, as a screen function's frame holds its elements.
  // The request's answer, given later by the test; kept apart from what waits.
  const request = (fail) =>
    new Promise((resolve, reject) => {
      answers.push(() => (fail ? reject({ code: "network" }) : resolve(1)));
    });
  const wait = (key, on, fail) => {
    const frame = new Uint8Array(160 * 1024);
    kept.push(new WeakRef(frame));
    const asked = request(fail);
    c.latest(key, on, () => asked).then(
      () => frame.length,
      () => frame.length,
    );
  };
  for (let i = 0; i < 2000; i++) wait("view", anchor, i % 2 === 0);
  // Left before they answered: the screen the anchor stands for is gone.
  for (let i = 0; i < 50; i++) wait("dialog" + i, gone, false);
  await collect();
  // While still unanswered, only the newest load under "view" and the
  // abandoned ones (not yet known to be) may hold on.
  const waitingNow = kept.filter((r) => r.deref()).length;
  assert.ok(waitingNow <= 51, `${waitingNow} frames kept while their loads wait`);
  for (const a of answers.splice(0)) a();
  await collect();
  const alive = kept.filter((r) => r.deref()).length;
  assert.equal(alive, 0, `${alive} of ${kept.length} frames kept after every answer came`);
});

test("dates are written by one formatter per language and options", () => {
  const c = controls();
  vm.runInContext(
    `this.made = 0;
    const Real = Intl.DateTimeFormat;
    Intl.DateTimeFormat = function DateTimeFormat(...a) {
      made += 1;
      return new Real(...a);
    };`,
    c,
  );
  const first = c.fmtWhen(1770000000);
  for (let i = 0; i < 500; i++) c.fmtWhen(1770000000 + i * 60);
  assert.equal(c.made, 1);
  assert.equal(c.fmtWhen(1770000000), first);
  c.LANG = "pl";
  assert.notEqual(c.fmtWhen(1770000000), first);
  assert.equal(c.made, 2);
});
