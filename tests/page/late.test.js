// Answers that come after the user has moved on, against the screen stand-in:
// what follows an action, or a dialog asked for, never draws over the screen
// the user went to in the meantime.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile } = require("./harness");
const { signedIn } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

// An answer the test gives by hand: window.__held[name] lists {args, ok}.
const HELD = (name) => `(args) => new Promise((resolve) => {
  (window.__held = window.__held || {});
  (window.__held[${JSON.stringify(name)}] = window.__held[${JSON.stringify(name)}] || []).push({ args, ok: (v) => resolve({ ok: v }), err: (e) => resolve({ err: e }) });
})`;
const waitHeld = (page, name) => page.waitForFunction((n) => ((window.__held || {})[n] || []).length > 0, name);
const settle = (page, name, value) => page.evaluate(([n, v]) => window.__held[n][0].ok(v), [name, value]);
const fail = (page, name, code) => page.evaluate(([n, c]) => window.__held[n][0].err({ code: c, detail: "" }), [name, code]);
// Lets every answer and its follow-up run.
const idle = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
const goTo = async (page, view, ready) => {
  await page.click(`nav .tab[data-view="${view}"]`);
  await page.waitForSelector(ready, { state: "attached" });
};
const viewIs = (page) =>
  page.evaluate(() => ({
    view: state.view,
    history: $$("#view .version").length > 0,
    home: !!$("#view .hero"),
    account: !!$("#logout"),
    dialog: !$("#modal").hidden,
  }));

const cases = [
  // [what, command held, the screen and the action, the screen gone to, its marker]
  ["a saved choice", "set_choice", ["choice", "[data-part]", (p) => p.click('.switch:has([data-part="minimap"])')], ["history", ".version"], null],
  ["a duplicated profile", "duplicate_profile", ["profiles", "[data-dup]", (p) => p.click('[data-dup="1"]')], ["home", ".hero"], 3],
  ["a removed character", "remove_character", ["space", "[data-unverify]", (p) => p.click("[data-unverify]")], ["account", "#logout"], true],
  ["a revoked computer", "revoke_device", ["account", "[data-revoke]", async (p) => {
    await p.click("[data-revoke]");
    await p.click('#modal [data-a="1"]');
  }], ["history", ".version"], null],
];

test("what follows an action draws only while its screen is on show", async () => {
  for (const [what, command, [view, ready, act], [away, marker], answer] of cases) {
    const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), [command]: HELD(command) } });
    await goTo(page, view, ready);
    await act(page);
    await waitHeld(page, command);
    await goTo(page, away, marker);
    await settle(page, command, answer);
    await idle(page);
    const now = await viewIs(page);
    assert.equal(now.view, away, what);
    assert.equal(now[away], true, `${what}: the ${away} screen stays drawn`);
  }
});

test("an item page's like, fork and delete leave the screen gone to as it is", async () => {
  for (const [command, button, answer] of [
    ["market_like", "#mk-like", { likes: 8, liked: true }],
    ["market_fork", "#mk-fork", 99],
    ["market_delete", "#mk-delete", null],
  ]) {
    const page = await browser.open({
      status: signedIn(),
      answers: { ...S.screenAnswers(), market_get: { ok: S.item(7, { mine: true }) }, [command]: HELD(command) },
    });
    await goTo(page, "market", '#mk-list [data-open="1"]');
    await page.click('#mk-list [data-open="1"]');
    await page.waitForSelector(button);
    await page.click(button);
    if (command === "market_delete") await page.click('#modal [data-a="1"]');
    await waitHeld(page, command);
    await goTo(page, "home", ".hero");
    await settle(page, command, answer);
    await idle(page);
    const now = await viewIs(page);
    assert.deepEqual([now.view, now.home, await page.evaluate(() => state.market.edit)], ["home", true, null], command);
  }
});

test("a dialog asked for from a screen that is gone by the time it could open stays closed", async () => {
  const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), market_local: HELD("market_local") } });
  await page.waitForSelector("[data-apply-home]");
  await page.click("[data-apply-home]");
  await waitHeld(page, "market_local");
  await goTo(page, "history", ".version");
  await settle(page, "market_local", [{ channel: "live", version: "1.2.0", characters: [], hotkey_sets: [] }]);
  await idle(page);
  assert.deepEqual(await viewIs(page), { view: "history", history: true, home: false, account: false, dialog: false });
});

test("a load superseded by the screen gone to stays silent", async () => {
  // A screen's load, and the loads of an item's details form.
  const loads = [
    ["the profiles", { profiles: HELD("profiles") }, "profiles", (p) => p.click('nav .tab[data-view="profiles"]')],
    ["an item's details", { market_get: `(() => { let n = 0; return (a) => n++ === 0 ? { ok: ${JSON.stringify(S.item(7, { mine: true }))} } : (${HELD("market_get")})(a); })()` }, "market_get", async (p) => {
      await goTo(p, "market", '#mk-list [data-open="1"]');
      await p.click('#mk-list [data-open="1"]');
      await p.click("#mk-edit");
    }],
  ];
  for (const [what, answers, command, start] of loads) {
    const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), ...answers } });
    await start(page);
    await waitHeld(page, command);
    await goTo(page, "history", ".version");
    await fail(page, command, "network");
    await idle(page);
    assert.equal(await page.isVisible("#toast"), false, what);
    assert.equal(await page.textContent("#view h1"), "History", what);
    assert.deepEqual(page.errors, [], what);
  }
});

// [what, command held, the screen and the action, the screen gone to, its marker, the action's name]
const failing = [
  ["a pin", "pin", ["history", "[data-pin]", (p) => p.click("[data-pin]")], ["home", ".hero"], "Pin"],
  ["a deleted profile", "delete_profile", ["profiles", '[data-del="2"]', async (p) => {
    await p.click('[data-del="2"]');
    await p.click('#modal [data-a="1"]');
  }], ["history", ".version"], "Delete"],
  ["a removed character", "remove_character", ["space", "[data-unverify]", (p) => p.click("[data-unverify]")], ["account", "#logout"], "Remove"],
  ["a revoked computer", "revoke_device", ["account", "[data-revoke]", async (p) => {
    await p.click("[data-revoke]");
    await p.click('#modal [data-a="1"]');
  }], ["home", ".hero"], "Remove"],
];

// Nothing tries a user's action again by itself: its failure says which it
// was and that it was not done.
test("an action that fails after the user moved on is said on the screen shown", async () => {
  for (const [what, command, [view, ready, act], [away, marker], name] of failing) {
    const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), [command]: HELD(command) } });
    await goTo(page, view, ready);
    await act(page);
    await waitHeld(page, command);
    await goTo(page, away, marker);
    await fail(page, command, "network");
    await page.waitForSelector("#toast:not([hidden])");
    assert.equal(
      await page.textContent("#toast"),
      `“${name}” was not done: there is no connection to Orvel Backup. Try again once it is back.`,
      what,
    );
    assert.equal(await page.getAttribute("#toast", "role"), "alert", what);
    const now = await viewIs(page);
    assert.deepEqual([now.view, now[away]], [away, true], `${what}: the ${away} screen stays drawn`);
    assert.deepEqual(page.errors, [], what);
  }
});
