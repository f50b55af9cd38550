// Questions whose yes loses data or access (removing a computer, signing out,
// deleting a profile, an item or cloud screenshots) look dangerous and start
// on the safe answer, so Enter at once keeps everything; other questions keep
// the yes first, in the accent, with the focus on it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, calls } = require("./harness");
const { signedIn } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const ANSWERS = S.screenAnswers({
  market_get: { ok: S.item(7, { mine: true }) },
  // Screenshots of one event are skipped: the picker offers to delete them.
  shots_overview: { ok: S.shotsOverview({ filter: { skip_events: ["DeathPvE"], skip_characters: [] } }) },
});
const open = (more = {}) => browser.open({ status: signedIn(), answers: ANSWERS, ...more });
const goTo = async (page, view, ready) => {
  await page.click(`nav .tab[data-view="${view}"]`);
  await page.waitForSelector(ready);
};

// The question on show: its buttons in order, which has the focus, and the
// painted colours of the yes against the theme's colours.
const question = async (page) => {
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  return page.evaluate(() => {
    const root = getComputedStyle(document.documentElement);
    const paint = (v) => {
      const probe = document.createElement("i");
      probe.style.color = v;
      document.body.appendChild(probe);
      const c = getComputedStyle(probe).color;
      probe.remove();
      return c;
    };
    const yes = $('#modal [data-a="1"]');
    return {
      order: $$("#modal [data-a]").map((b) => b.dataset.a),
      focus: document.activeElement && document.activeElement.dataset ? document.activeElement.dataset.a : null,
      yesClass: yes.className,
      yesBack: getComputedStyle(yes).backgroundColor,
      bad: paint(root.getPropertyValue("--bad").trim()),
      gold: paint(root.getPropertyValue("--gold").trim()),
    };
  });
};

// Each destructive question: how it is reached, and the command a yes sends.
const DESTRUCTIVE = [
  ["removing a computer", "revoke_device", (p) => goTo(p, "account", "[data-revoke]").then(() => p.click("[data-revoke]"))],
  ["signing out", "logout", (p) => goTo(p, "account", "#logout").then(() => p.click("#logout"))],
  ["deleting a profile", "delete_profile", (p) => goTo(p, "profiles", "[data-del]").then(() => p.click("[data-del]"))],
  ["deleting cloud screenshots", "delete_cloud_shots", (p) => goTo(p, "choice", "#shots-delete").then(() => p.click("#shots-delete"))],
  [
    "deleting a market item",
    "market_delete",
    async (p) => {
      await goTo(p, "market", '[data-open="1"]');
      await p.click('[data-open="1"]');
      await p.waitForSelector("#mk-delete");
      await p.click("#mk-delete");
    },
  ],
];

for (const scheme of ["dark", "light"]) {
  test(`${scheme}: a question that loses data or access starts on the safe answer, its yes in the danger colour`, async () => {
    for (const [what, command, reach] of DESTRUCTIVE) {
      const page = await open({ colorScheme: scheme });
      await reach(page);
      const q = await question(page);
      assert.deepEqual(q.order, ["0", "1"], what);
      assert.equal(q.focus, "0", what);
      assert.match(q.yesClass, /\bdestroy\b/, what);
      assert.doesNotMatch(q.yesClass, /\bprimary\b/, what);
      assert.equal(q.yesBack, q.bad, what);
      // Enter at once answers no: nothing is sent.
      await page.keyboard.press("Enter");
      await page.waitForSelector("#modal", { state: "hidden" });
      assert.deepEqual(await calls(page, command), [], what);
      assert.deepEqual(page.errors, [], what);
    }
  });
}

test("a question that keeps everything undoable keeps its yes first, in the accent, with the focus", async () => {
  const page = await open();
  await goTo(page, "profiles", "[data-use]");
  await page.click("[data-use]");
  const q = await question(page);
  assert.deepEqual(q.order, ["1", "0"]);
  assert.equal(q.focus, "1");
  assert.match(q.yesClass, /\bprimary\b/);
  assert.equal(q.yesBack, q.gold);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "use_profile"));
});
