// The account screen against the screen stand-in: what it draws, the settings
// it stores, device removal and sign-out asking first, two-step sign-in on with
// its QR code and recovery codes saved through save_text, and off.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, artifact, calls } = require("./harness");
const { signedIn, HOSTILE } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const open = async (over = {}, more = {}) => {
  const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), ...over }, ...more });
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#logout");
  return page;
};
const args = async (page, name) => (await calls(page, name)).map((c) => c.args);
const called = (page, name, n = 1) =>
  page.waitForFunction(([name, n]) => window.__calls.filter((c) => c.name === name).length >= n, [name, n]);
const answerAsk = async (page, yes) => {
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  const q = await page.textContent("#modal p");
  await page.click(`#modal [data-a="${yes ? 1 : 0}"]`);
  return q;
};

test("the account screen draws the account, this computer's settings, the computers and the nicknames", async () => {
  const page = await open({}, { settings: { theme: "", close_action: "" } });
  assert.equal(await page.textContent("#view h1"), "ana");
  assert.equal(await page.inputValue("#device"), "Test PC");
  assert.equal(await page.inputValue("#theme"), "system");
  assert.equal(await page.inputValue("#close-action"), "ask");
  assert.equal(await page.inputValue("#lang"), "");
  assert.match(await page.textContent("#view"), /Version 1\.4\.0/);
  assert.equal(await page.locator("[data-revoke]").count(), 1);
  assert.match(await page.textContent("#view"), /\? ·/);
  assert.equal(await page.locator("[data-nick]").count(), 3);

  await page.fill("#device", "Gaming rig");
  await page.press("#device", "Enter");
  await page.selectOption("#close-action", "tray");
  await page.locator("[data-nick]").nth(2).fill("");
  await page.locator("[data-nick]").nth(0).fill("");
  await page.locator("[data-nick]").nth(0).press("Enter");
  await page.selectOption("#theme", "light");
  await called(page, "set_nickname");
  assert.deepEqual(await args(page, "set_device_name"), [{ name: "Gaming rig" }]);
  assert.deepEqual(await args(page, "set_close_action"), [{ action: "tray" }]);
  assert.deepEqual(await args(page, "set_nickname"), [{ id: "101", name: "" }]);
  assert.deepEqual(await args(page, "set_theme"), [{ theme: "light" }]);
  assert.equal(await page.getAttribute("html", "data-theme"), "light");

  await page.selectOption("#lang", "es");
  await page.waitForFunction(() => document.documentElement.lang === "es");
  assert.deepEqual(await args(page, "set_lang"), [{ lang: "es" }]);
  assert.equal(await page.textContent('nav .tab[data-view="home"]'), "Inicio");

  await page.click("#check-update");
  await page.waitForFunction(() => /1\.4\.0/.test($("#toast").textContent));
  assert.deepEqual(page.errors, []);
});

test("without the server the account's cards say why, and this computer's settings stay on show and work", async () => {
  const page = await browser.open({
    status: signedIn(),
    answers: { ...S.screenAnswers(), me: { err: { code: "network", detail: "" } } },
  });
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#acc-failed [data-retry]");
  assert.match(await page.textContent("#acc-failed"), /No connection/);
  assert.equal(await page.inputValue("#device"), "Test PC");
  await page.selectOption("#close-action", "tray");
  await called(page, "set_close_action");
  assert.deepEqual(await args(page, "set_close_action"), [{ action: "tray" }]);
  assert.equal(await page.locator("#logout").count(), 1);
  await page.click("#acc-failed [data-retry]");
  await called(page, "me", 2);
  assert.deepEqual(page.errors, []);
});

test("a check for updates that fails says it could not check, never that the update failed or that this is the newest", async () => {
  const page = await open({ update_check: { err: { code: "update", detail: "connect: refused" } } });
  await page.click("#check-update");
  await page.waitForFunction(() => !$("#toast").hidden && $("#toast").textContent !== "");
  assert.equal(await page.textContent("#toast"), "Could not check for updates. Try again later.");
  assert.equal(await page.getAttribute("#toast", "role"), "alert");
  assert.equal(await page.evaluate(() => $("#banner").hidden && !$("#check-update").disabled), true);

  const found = await open({ update_check: { ok: { version: "0.2.0", notes: null } } });
  await found.click("#check-update");
  await found.waitForSelector("#banner:not([hidden]) #up-go");
  assert.equal(await found.textContent("#toast"), "Version 0.2.0 is available.");
});

// The screen is drawn again from fresh answers after a removal, where the
// user was in it: not back at the top.
test("removing a computer keeps the screen where it was", async () => {
  const devices = [{ id: 1, name: "Desk", os: "linux", last_seen: 1770000000, current: true }];
  for (let id = 2; id <= 9; id++) devices.push({ id, name: `PC ${id}`, os: "windows", last_seen: 1770000000, current: false });
  // The server takes a moment to answer, as a real one does.
  const slow = `() => new Promise((r) => setTimeout(() => r({ ok: ${JSON.stringify(devices)} }), 150))`;
  const page = await open({ devices: slow }, { viewport: { width: 940, height: 500 } });
  await page.evaluate(() => $('[data-revoke="8"]').scrollIntoView({ block: "center" }));
  const before = await page.evaluate(() => $("main").scrollTop);
  assert.ok(before > 200, `the list is scrolled (${before})`);
  await page.click('[data-revoke="8"]');
  await answerAsk(page, true);
  await called(page, "devices", 2);
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "me").length === 2 && $("#logout") && !$("[data-wait]"));
  assert.equal(await page.evaluate(() => $("main").scrollTop), before);
});

test("removing a computer and signing out ask first; password and e-mail go as typed", async () => {
  const page = await open({ change_password: { err: { code: "bad_password", detail: "" } } });
  await page.click("[data-revoke]");
  assert.equal(await answerAsk(page, false), "Remove ? from the account?");
  await page.click("#logout");
  await answerAsk(page, false);
  assert.deepEqual([await args(page, "revoke_device"), await args(page, "logout")], [[], []]);
  await page.click("[data-revoke]");
  await answerAsk(page, true);
  await called(page, "revoke_device");
  assert.deepEqual(await args(page, "revoke_device"), [{ id: 2 }]);
  await called(page, "me", 2);
  await page.waitForSelector("#logout");

  await page.fill("#pw-old", " old ");
  await page.fill("#pw-new", "new secret");
  await page.click("#pw-btn");
  await page.waitForFunction(() => $("#pw-err").textContent !== "");
  assert.deepEqual(await args(page, "change_password"), [{ old: " old ", new: "new secret" }]);
  assert.equal(await page.inputValue("#pw-new"), "new secret");
  await page.fill("#em-new", "new@example.test");
  await page.fill("#em-pw", "pw");
  await page.click("#em-btn");
  await called(page, "change_email");
  assert.deepEqual(await args(page, "change_email"), [{ password: "pw", email: "new@example.test" }]);
  await page.click("#logout");
  await answerAsk(page, true);
  await called(page, "logout");
});

test("two-step sign-in: QR code, code, recovery codes saved to a file, and turning it off", async () => {
  const page = await open({}, { clock: new Date("2026-03-01T12:00:00Z") });
  await page.click("#totp-btn");
  await page.waitForSelector("#totp-code");
  assert.equal(await page.locator(".qr svg path").count(), 1);
  assert.equal(await page.getAttribute("#totp-code", "maxlength"), "6");
  await page.fill("#totp-code", "123456");
  await page.click("#totp-ok");
  await page.waitForSelector("#save-codes");
  assert.deepEqual(await args(page, "totp_enable"), [{ code: "123456" }]);
  await page.click("#save-codes");
  await called(page, "save_text");
  const [saved] = await args(page, "save_text");
  assert.equal(saved.name, "orvel-backup-recovery-codes.txt");
  const lines = saved.content.split("\n");
  assert.equal(lines[0], "Orvel Backup: two-step verification recovery codes");
  assert.match(lines[1], /^ana · Mar 1, 2026/);
  assert.deepEqual(lines.slice(2, 8), ["", "aaaa-1111", "bbbb-2222", "cccc-3333", "dddd-4444", ""]);
  assert.equal(saved.content.endsWith("They will not show again.\n"), true);
  await page.waitForFunction(() => /Saved to \/home\/ana\/Downloads/.test($("#toast").textContent));
  await page.screenshot({ path: artifact("screen-account-codes-dark-wide.png"), fullPage: true });

  const on = await open({ me: { ok: { user: "ana", email: null, totp: true, shots: S.choice().shots } } });
  await on.click("#totp-btn");
  await on.fill("#totp-pw", "pw");
  await on.fill("#totp-code", "1234567890");
  await on.click("#totp-off");
  await called(on, "totp_disable");
  assert.deepEqual(await args(on, "totp_disable"), [{ password: "pw", code: "1234567890" }]);
});

test("hostile texts stay text, and the QR image keeps only its drawing", async () => {
  for (const bad of HOSTILE) {
    const page = await open({
      me: { ok: { user: bad, email: bad, totp: false, shots: S.choice().shots } },
      devices: { ok: [{ id: 3, name: bad, os: bad, last_seen: 1, current: false }] },
      local_characters: { ok: [{ channel: "live", id: bad, nickname: bad }] },
      totp_setup: { ok: { secret: bad, uri: "x", qr_svg: `<svg xmlns="http://www.w3.org/2000/svg" onload="window.__pwned=3"><script>window.__pwned=4</script><foreignObject>${bad}</foreignObject><path d="M0 0h1v1H0z" onclick="window.__pwned=5"/></svg>` } },
    });
    await page.click("#totp-btn");
    await page.waitForSelector("#totp-code");
    assert.equal(await page.textContent("#view h1"), bad);
    assert.equal(await page.evaluate(() => window.__pwned === undefined), true);
    assert.equal(await page.evaluate(() => $$("#view script, #view img, #view foreignObject, #view [onload], #view [onclick]").length), 0);
  }
});

test("the account screen in both themes and widths: every card on show, nothing wider than the window", async () => {
  for (const scheme of ["dark", "light"]) {
    for (const [wide, width] of [["wide", 940], ["narrow", 480]]) {
      const page = await open({}, { colorScheme: scheme, viewport: { width, height: 900 } });
      const seen = await page.evaluate(() => ({
        headings: $$("#view h2").map((h) => h.textContent),
        dark: getComputedStyle(document.body).backgroundColor === "rgb(15, 17, 20)",
        overflow: document.documentElement.scrollWidth > document.documentElement.clientWidth || $("main").scrollWidth > $("main").clientWidth,
        fields: $$("#view input, #view select").filter((el) => el.getBoundingClientRect().width === 0 && el.type !== "checkbox").length,
      }));
      assert.deepEqual(seen, {
        headings: ["Two-step verification Off", "Computers", "Character nicknames", "Change password", "Change e-mail"],
        dark: scheme === "dark",
        overflow: false,
        fields: 0,
      });
      await page.screenshot({ path: artifact(`screen-account-${scheme}-${wide}.png`), fullPage: true });
    }
  }
});
