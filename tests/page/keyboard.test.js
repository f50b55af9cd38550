// Keyboard stories against the screen stand-in: every kind of in-window dialog
// is a modal dialog named by its title; focus moves into it, Tab and Shift+Tab
// stay inside, Escape does what its back button does and sends nothing, and
// focus goes back to where it came from. Tabs strips move with the arrow keys.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, calls, emit } = require("./harness");
const { signedIn } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const open = (over = {}, more = {}) => browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), ...over }, ...more });

// Where the keyboard focus is: an element's id, else its text.
const focus = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return null;
    const text = el.labels && el.labels.length ? el.labels[0].textContent.trim() : el.textContent.trim();
    return { id: el.id || null, text, inDialog: !!el.closest("#modal .overlay") };
  });

// The dialog on show is a named modal dialog holding the focus.
async function assertModal(page, title) {
  const d = await page.evaluate(() => {
    const box = $("#modal [role=dialog]");
    if (!box) return null;
    const label = document.getElementById(box.getAttribute("aria-labelledby") || "");
    return { modal: box.getAttribute("aria-modal"), label: label ? label.textContent : null, behind: $("#app").inert };
  });
  assert.deepEqual(d, { modal: "true", label: title, behind: true });
}

// Tab and Shift+Tab go round the dialog's controls and never leave it.
async function assertTrapped(page, controls) {
  const ring = [];
  for (let i = 0; i < controls.length + 1; i++) {
    const f = await focus(page);
    assert.ok(f && f.inDialog, `focus left the dialog after ${i} presses of Tab`);
    ring.push(f.id || f.text);
    await page.keyboard.press("Tab");
  }
  assert.deepEqual(ring, [...controls, controls[0]]);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Shift+Tab");
  const back = await focus(page);
  assert.equal(back.id || back.text, controls[controls.length - 1]);
}

// The history screen's undo question, opened from the keyboard.
async function undoQuestion() {
  const page = await open();
  await page.click('nav .tab[data-view="history"]');
  await page.waitForSelector(".version");
  await page.focus("#undo");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  return page;
}

test("a question: named by its text, Tab stays in it, Escape answers no and focus returns", async () => {
  const page = await undoQuestion();
  await assertModal(page, "Undo the last change the app made to Orvel on this computer? Its files go back to how they were before it.");
  assert.equal((await focus(page)).text, "Undo", "focus on the first control");
  await assertTrapped(page, ["Undo", "Back"]);
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => $("#modal").hidden), true);
  assert.equal((await calls(page, "undo")).length, 0);
  assert.equal((await focus(page)).id, "undo");
  assert.equal(await page.evaluate(() => $("#app").inert), false);

  // Enter on the focused yes answers yes, as a click does.
  await page.keyboard.press("Enter");
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "undo"));
});

test("the close dialog: Tab goes round its boxes and buttons, Escape closes it and sends nothing", async () => {
  const page = await open();
  await page.focus("#theme-btn");
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-tray");
  await assertModal(page, "Close the window?");
  assert.equal((await focus(page)).id, "cl-auto");
  await assertTrapped(page, ["cl-auto", "cl-remember", "cl-tray", "cl-quit", "cl-cancel"]);
  // A box changed in the dialog stays changed (it is sent at once); Escape then
  // leaves the window open and answers nothing.
  await page.focus("#cl-auto");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "autostart" && c.args.on === true));
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => $("#modal").hidden), true);
  assert.equal((await calls(page, "close_window")).length, 0);
  assert.equal((await focus(page)).id, "theme-btn");
});

test("the apply dialog: Tab stays in it, Escape goes back without applying, focus returns to its button", async () => {
  const page = await open({ market_local: { ok: [{ channel: "live", version: "1.2.0", characters: [{ id: "101", nickname: "Ana" }], hotkey_sets: ["Main"] }] } });
  await page.click('nav .tab[data-view="market"]');
  await page.waitForSelector('#mk-list [data-open="1"]');
  // The cards open from the keyboard too.
  await page.focus('#mk-list [data-open="1"]');
  await page.keyboard.press("Enter");
  await page.waitForSelector("#mk-apply");
  await page.focus("#mk-apply");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#ap-go");
  await assertModal(page, "Use “Set 7”");
  assert.equal((await focus(page)).id, "ap-replace");
  await assertTrapped(page, ["ap-replace", "Ana", "ap-markers", "ap-go", "ap-cancel"]);
  await page.keyboard.press("Escape");
  assert.equal(await page.evaluate(() => $("#modal").hidden), true);
  assert.equal((await calls(page, "market_apply")).length, 0);
  assert.equal((await focus(page)).id, "mk-apply");
});

test("a dialog that replaces another hands the focus back to the first one's opener", async () => {
  const page = await undoQuestion();
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-cancel");
  await page.keyboard.press("Escape");
  assert.equal((await focus(page)).id, "undo");
});

test("an open tip closes with Escape, and tab strips move with the arrow keys", async () => {
  const page = await open();
  await page.click('nav .tab[data-view="choice"]');
  await page.waitForSelector("#parts .opt .info");
  await page.focus("#parts .opt .info");
  await page.keyboard.press("Enter");
  await page.waitForSelector("#parts .tip");
  await page.keyboard.press("Escape");
  assert.equal(await page.locator("#parts .tip").count(), 0);
  assert.equal(await page.getAttribute("#parts .opt .info", "aria-expanded"), "false");

  await page.click('nav .tab[data-view="market"]');
  await page.waitForSelector('[data-mtab="explore"]');
  await page.focus('[data-mtab="explore"]');
  await page.keyboard.press("ArrowRight");
  await page.waitForFunction(() => document.activeElement && document.activeElement.dataset.mtab === "mine");
  assert.equal(await page.getAttribute('[data-mtab="mine"]', "aria-selected"), "true");

  const out = await browser.open({});
  await out.waitForSelector("#auth [data-auth]");
  await out.focus('#auth [data-auth="login"]');
  await out.keyboard.press("ArrowLeft");
  await out.waitForFunction(() => document.activeElement && document.activeElement.dataset.auth === "forgot");
  assert.equal(await out.getAttribute('#auth [data-auth="forgot"]', "aria-selected"), "true");
  await out.keyboard.press("Home");
  await out.waitForFunction(() => document.activeElement && document.activeElement.dataset.auth === "login");
});

// Enter in a field sends its form as its button does, and a refusal is
// answered beside the form: the authenticator code of two-step sign-in,
// the password and e-mail changes, a new profile's name (on the profiles
// screen and in a new computer's profile choice), turning two-step sign-in off.
test("Enter sends every form of the account and profile screens, and a refusal says why", async () => {
  const refused = (code) => ({ err: { code, detail: "" } });
  const sent = (page, name) => page.waitForFunction((n) => window.__calls.some((c) => c.name === n), name).then(() => calls(page, name));
  const said = (page, where) => page.waitForFunction((w) => $(w) && $(w).textContent !== "", where);
  const enterIn = async (page, field, text) => {
    await page.fill(field, text);
    await page.focus(field);
    await page.keyboard.press("Enter");
  };

  const page = await open({ totp_enable: refused("invalid_otp"), change_password: refused("invalid"), change_email: refused("invalid"), new_profile: refused("name_taken") });
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#totp-btn");
  await page.click("#totp-btn");
  await page.waitForSelector("#totp-code");
  await enterIn(page, "#totp-code", "123456");
  assert.deepEqual((await sent(page, "totp_enable")).map((c) => c.args), [{ code: "123456" }]);
  await said(page, "#totp-err");

  await page.fill("#pw-old", "old secret");
  await enterIn(page, "#pw-new", "new secret");
  assert.deepEqual((await sent(page, "change_password")).map((c) => c.args), [{ old: "old secret", new: "new secret" }]);
  await said(page, "#pw-err");

  await enterIn(page, "#em-pw", "secret");
  assert.deepEqual((await sent(page, "change_email")).map((c) => c.args), [{ password: "secret", email: "ana@example.test" }]);
  await said(page, "#em-err");

  await page.click('nav .tab[data-view="profiles"]');
  await page.waitForSelector("#pf-name");
  await enterIn(page, "#pf-name", "Raid");
  assert.deepEqual((await sent(page, "new_profile")).map((c) => c.args), [{ name: "Raid" }]);
  await said(page, "#pf-err");

  const choice = await browser.open({ status: signedIn({ needs_profile: true, profile: null }), answers: { ...S.screenAnswers(), new_profile: { ok: 9 } } });
  await choice.waitForSelector("#pf-name");
  await enterIn(choice, "#pf-name", "Laptop");
  assert.deepEqual((await sent(choice, "new_profile")).map((c) => c.args), [{ name: "Laptop" }]);

  const on = await open({ me: { ok: { user: "ana", email: "ana@example.test", totp: true, shots: S.choice().shots } }, totp_disable: refused("invalid_otp") });
  await on.click('nav .tab[data-view="account"]');
  await on.waitForSelector("#totp-btn");
  await on.click("#totp-btn");
  await on.fill("#totp-pw", "secret");
  await enterIn(on, "#totp-code", "654321");
  assert.deepEqual((await sent(on, "totp_disable")).map((c) => c.args), [{ password: "secret", code: "654321" }]);
  await said(on, "#totp-err");
});

test("a screen drawn again by a status keeps the keyboard on the button it was on", async () => {
  const page = await open();
  await page.waitForSelector("#save-now");
  await page.focus("#save-now");
  await page.evaluate(() => {
    $("#save-now").dataset.before = "1";
  });
  await emit(page, "status", signedIn({ working: true }));
  await page.waitForSelector("#save-now:not([data-before])");
  assert.equal((await focus(page)).id, "save-now");
  // So does a button of a repeated card, found again by its card.
  await page.click('nav .tab[data-view="history"]');
  await page.waitForSelector(".version [data-pin]");
  const pins = await page.$$eval(".version [data-pin]", (els) => els.map((el) => el.dataset.pin));
  const second = pins[1];
  await page.focus(`.version [data-pin="${second}"]`);
  await page.evaluate(() => render({ keep: true }));
  await page.waitForFunction((id) => document.activeElement && document.activeElement.dataset.pin === id, second);
});
