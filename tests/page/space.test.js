// The cloud space screen against the screen stand-in: the quota and its meter,
// the ways of earning space, and a character verification with its countdown.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, artifact, calls } = require("./harness");
const { signedIn, HOSTILE } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const meWith = (shots) => ({ ok: { user: "ana", email: null, totp: false, shots: { ...S.choice().shots, ...shots } } });
const open = async (over = {}, more = {}) => {
  const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), ...over }, ...more });
  await page.click('nav .tab[data-view="space"]');
  await page.waitForSelector(".meter");
  return page;
};
const args = async (page, name) => (await calls(page, name)).map((c) => c.args);

test("the quota line and meter follow limit and used", async () => {
  for (const [shots, line, width] of [
    [{ limit: 0, used: 5 * 1048576 }, "Earn space to keep your screenshots.", "0%"],
    [{ limit: 10 * 1048576, used: 30 * 1048576 }, "30 MB of 10 MB", "100%"],
    [{ limit: 100 * 1048576, used: 0 }, "0 MB of 100 MB", "0%"],
    [{ limit: 200 * 1048576, used: 1048576 }, "1 MB of 200 MB", "1%"],
  ]) {
    const page = await open({ me: meWith(shots) });
    assert.equal(await page.textContent("#view .card b"), line);
    assert.equal(await page.evaluate(() => $(".meter i").style.width), width);
  }
});

test("ways: labels, worth or earned, suggestions from screenshots, invite and removal", async () => {
  const page = await open();
  const ways = await page.$$eval(".way", (els) => els.map((e) => [e.dataset.way, e.querySelector(".mb").textContent, e.querySelector(".mb").classList.contains("done")]));
  assert.deepEqual(ways, [
    ["character", "+25 MB", false],
    ["2fa", "+50 MB", false],
    ["second_pc", "Earned 50 MB", true],
    ["invite", "+50 MB", false],
    ["moon_phase", "Earned 0 MB", true],
  ]);
  assert.equal(await page.textContent('[data-way="moon_phase"] b'), "moon_phase");
  assert.equal(await page.locator('[data-way="2fa"] [data-go="account"]').count(), 1);
  assert.equal(await page.locator('[data-way="second_pc"] p').count(), 0);
  assert.match(await page.textContent('[data-way="invite"]'), /ABC123.*1 waiting/s);
  // "ana knight" is the verified Ana Knight; of the seven others six are links.
  assert.deepEqual(await page.$$eval("[data-suggest]", (a) => a.map((x) => x.textContent)), ["Bo Druid", "Cy", "Di", "Ed", "Fo", "Gu"]);
  assert.equal(await page.locator("#v-names option").count(), 7);
  await page.click('[data-suggest="Cy"]');
  assert.equal(await page.inputValue("#v-name"), "Cy");
  await page.click("[data-unverify]");
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "me").length === 2);
  assert.deepEqual(await args(page, "remove_character"), [{ name: "Ana Knight" }]);
});

test("a verification shows its code, counts down and checks again by itself", async () => {
  const page = await open({}, { clock: new Date("2026-03-01T12:00:00Z") });
  await page.clock.pauseAt(new Date("2026-03-01T12:01:00Z"));
  await page.fill("#v-name", "   ");
  await page.click("#v-get");
  assert.deepEqual(await args(page, "verify_character"), []);
  await page.fill("#v-name", " Bo Druid ");
  await page.click("#v-get");
  await page.waitForSelector("#v-box .code");
  assert.deepEqual(await args(page, "verify_character"), [{ name: "Bo Druid" }]);
  assert.equal(await page.textContent("#v-box .code"), "ORV-7781");
  await page.click("#v-open");
  assert.deepEqual(await page.evaluate(() => window.__opened), ["https://www.orvel.com/account/?subtopic=accountmanagement"]);
  await page.click("#v-check");
  await page.waitForFunction(() => /in 60 s/.test($("#v-wait").textContent));
  await page.clock.runFor(59_000);
  assert.match(await page.textContent("#v-wait"), /in 1 s/);
  assert.equal((await calls(page, "check_character")).length, 1);
  await page.evaluate(() => {
    window.__answers.check_character = { ok: { name: "Bo Druid", verified: true, code: null, error: null, retry_after: null } };
  });
  await page.clock.runFor(1000);
  await page.waitForFunction(() => $("#toast").textContent === "Bo Druid is yours.");
  assert.equal((await calls(page, "check_character")).length, 2);
  assert.equal(await page.evaluate(() => state.verify), null);

  // An answer without "not_yet" but with a wait says both sentences.
  const other = await open({ check_character: { ok: { name: "Bo", verified: false, code: "X", error: "other", retry_after: 30 } } }, { clock: new Date("2026-03-01T12:00:00Z") });
  await other.fill("#v-name", "Bo");
  await other.click("#v-get");
  await other.click("#v-check");
  await other.waitForFunction(() => /not in the comment yet\. OrvelData reads the character again in 30 s/.test($("#v-wait").textContent));
});

test("hostile texts stay text, and screenshots of the screen", async () => {
  for (const bad of HOSTILE) {
    const page = await open({
      me: meWith({ ways: [{ way: bad, earned: 1, worth: 0 }, { way: "character", earned: 0, worth: 1 }, { way: "invite", earned: 0, worth: 1 }], invite: bad }),
      characters: { ok: { characters: [{ name: bad }], waiting: [] } },
      screenshot_names: { ok: [bad + "x"] },
      verify_character: { ok: { name: bad, verified: false, code: bad, error: null, retry_after: null } },
    });
    await page.fill("#v-name", "x");
    await page.click("#v-get");
    await page.waitForSelector("#v-box .code");
    assert.equal(await page.textContent("#v-box .code"), bad);
    assert.equal(await page.evaluate(() => window.__pwned === undefined && $$("#view img, #view script").length === 0), true);
  }
  for (const scheme of ["dark", "light"]) {
    for (const [wide, width] of [["wide", 940], ["narrow", 480]]) {
      const page = await open({}, { colorScheme: scheme, viewport: { width, height: 1100 } });
      await page.fill("#v-name", "Bo Druid");
      await page.click("#v-get");
      await page.waitForSelector("#v-box .code");
      await page.screenshot({ path: artifact(`screen-space-${scheme}-${wide}.png`), fullPage: true });
    }
  }
});
