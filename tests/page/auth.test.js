// The sign-in box: its tabs, the four commands, the two-step code and the
// password reset, as a signed-out status shows it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, emit, calls } = require("./harness");
const { signedIn } = require("./fixtures");

const browser = browserForFile();

const submit = (page) => page.click("#auth button[type=submit]");
const sent = async (page, name) => {
  await page.waitForFunction((n) => window.__calls.some((c) => c.name === n), name);
  return (await calls(page, name)).map((c) => c.args);
};

test("signing in sends the fields as typed, and a required code keeps name and password", async () => {
  const page = await browser.open({
    answers: { login: "(a) => (a.otp === '123456' ? { ok: { user: 'ana', needs_profile: false } } : { err: { code: 'otp_required', detail: '' } })" },
  });
  assert.equal(await page.getAttribute('[data-auth="login"]', "aria-selected"), "true");
  await page.fill('input[name="login"]', "  ana ");
  await page.fill('input[name="password"]', "secret pw");
  await submit(page);
  await page.waitForSelector('input[name="otp"]');
  assert.deepEqual(await sent(page, "login"), [{ login: "  ana ", password: "secret pw", otp: null }]);
  assert.equal(await page.inputValue('input[name="login"]'), "  ana ");
  assert.equal(await page.inputValue('input[name="password"]'), "secret pw");
  assert.equal(await page.evaluate(() => document.activeElement.name), "otp");
  assert.equal(await page.textContent("#auth .error"), "");
  // An empty code is sent as null and asked for again, still without a message.
  await submit(page);
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "login").length === 2);
  assert.equal((await sent(page, "login"))[1].otp, null);
  await page.waitForFunction(() => document.activeElement && document.activeElement.name === "otp");
  assert.equal(await page.textContent("#auth .error"), "");
  await page.fill('input[name="otp"]', "123456");
  await submit(page);
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "login").length === 3);
  // The sign-in shows through the status that follows: the box goes away.
  await emit(page, "status", signedIn());
  assert.equal(await page.isVisible("#auth"), false);
  assert.equal(await page.evaluate(() => $("#auth").innerHTML), "");
});

test("a refused sign-in shows its sentence and keeps the fields; a status event leaves the box alone", async () => {
  const page = await browser.open({ answers: { login: { err: { code: "invalid", detail: "no such user" } } } });
  await page.fill('input[name="login"]', "bob");
  await submit(page);
  await page.waitForFunction(() => $("#auth .error").textContent !== "");
  assert.equal(await page.textContent("#auth .error"), "Wrong name, e-mail or password.");
  assert.equal(await page.inputValue('input[name="login"]'), "bob");
  assert.equal(await page.isEnabled("#auth button[type=submit]"), true);
  await emit(page, "status", { ...(await page.evaluate(() => state.status)), signed_out: true, working: true });
  assert.equal(await page.inputValue('input[name="login"]'), "bob");
  assert.equal(await page.locator("#auth .card.alert").count(), 0);
});

test("registering sends an empty invitation as null; the name and invitation fields cap their length", async () => {
  const page = await browser.open({ answers: { register: { err: { code: "name_taken", detail: "" } } } });
  await page.click('[data-auth="register"]');
  await page.fill('input[name="name"]', "n".repeat(30));
  await page.fill('input[name="email"]', "a@b.c");
  await page.fill('input[name="password"]', "pw");
  assert.equal((await page.inputValue('input[name="name"]')).length, 24);
  await submit(page);
  assert.deepEqual(await sent(page, "register"), [{ name: "n".repeat(24), email: "a@b.c", password: "pw", invite: null }]);
  await page.waitForFunction(() => $("#auth .error").textContent === "That name is taken.");
  await page.fill('input[name="invite"]', "ABCDEFGHIJKLMNOP");
  assert.equal(await page.inputValue('input[name="invite"]'), "ABCDEFGHIJKL");
  await submit(page);
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "register").length === 2);
  assert.equal((await sent(page, "register"))[1].invite, "ABCDEFGHIJKL");
});

test("forgot password: the code is asked for, then the new password set with the name typed first", async () => {
  const page = await browser.open({ answers: { reset_password: "(a) => (a.code === '999' ? { ok: null } : { err: { code: 'bad_code', detail: '' } })" } });
  await page.click('[data-auth="forgot"]');
  await page.fill('input[name="login"]', "ana@example.invalid");
  await submit(page);
  await page.waitForSelector('input[name="code"]');
  assert.deepEqual(await sent(page, "forgot_password"), [{ login: "ana@example.invalid", lang: "en" }]);
  assert.equal(await page.textContent("#auth form p.muted"), "If the account exists, the code is in its e-mail.");
  await page.fill('input[name="code"]', "111");
  await page.fill('input[name="password"]', "newpassword");
  await submit(page);
  await page.waitForFunction(() => $("#auth .error").textContent === "Wrong or expired code.");
  assert.equal(await page.inputValue('input[name="code"]'), "111");
  await page.fill('input[name="code"]', "999");
  await submit(page);
  await page.waitForSelector('input[name="otp"], [data-auth="login"][aria-selected="true"]');
  const resets = await sent(page, "reset_password");
  assert.deepEqual(resets[1], { login: "ana@example.invalid", code: "999", password: "newpassword" });
  assert.equal(await page.textContent("#toast"), "Password changed. Sign in with the new one.");
  assert.equal(await page.inputValue('input[name="login"]'), "");
  assert.equal(await page.textContent("#auth .error"), "");
});

test("changing tab hides the code field and returns the forgot tab to its first step, fields empty", async () => {
  const page = await browser.open({ answers: { login: { err: { code: "otp_required", detail: "" } } } });
  await submit(page);
  await page.waitForSelector('input[name="otp"]');
  await page.click('[data-auth="forgot"]');
  await page.fill('input[name="login"]', "x");
  await submit(page);
  await page.waitForSelector('input[name="code"]');
  await page.click('[data-auth="register"]');
  await page.click('[data-auth="forgot"]');
  assert.equal(await page.locator('input[name="code"]').count(), 0);
  assert.equal(await page.inputValue('input[name="login"]'), "");
  await page.click('[data-auth="login"]');
  assert.equal(await page.locator('input[name="otp"]').count(), 0);
});

test("the signed-out alert shows only when the service signed the computer out", async () => {
  const out = await browser.open({ status: { signed_out: true } });
  assert.equal(await out.textContent("#auth .card.alert"), "This computer left the account. Sign in again.");
  const asked = await browser.open();
  assert.equal(await asked.locator("#auth .card.alert").count(), 0);
  // A sign-out seen while the frame is on show draws a fresh box.
  const page = await browser.open({ status: signedIn() });
  await emit(page, "status", { ...signedIn(), signed_in: false, user: null, signed_out: true });
  assert.equal(await page.isVisible("#app"), false);
  assert.equal(await page.textContent("#auth .card.alert"), "This computer left the account. Sign in again.");
});
