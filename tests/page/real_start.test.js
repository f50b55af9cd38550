// The start and the sign-in box against the real native side: the page test
// host's dispatcher, service and page commands, its devserver and client
// folder. Each story gets a host of its own, so each starts signed out on a
// fresh computer.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { openHost, calls } = require("./harness");

const PASSWORD = "password1";
const submit = (page) => page.click("#auth button[type=submit]");
const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.orvel.invoke(n, a), [name, args]);
const signedInShown = (page) => page.waitForFunction(() => !$("#app").hidden && $("#auth").hidden && state.status.signed_in);
const authShown = (page) => page.waitForFunction(() => $("#app").hidden && !$("#auth").hidden);
const hits = (log, method, path) => log.filter((r) => r.method === method && r.path === path);

// An account made through the real command, shown as the signed-in frame.
async function registered(page, name) {
  await invoke(page, "register", { name, email: `${name}@example.com`, password: PASSWORD, invite: null });
  await signedInShown(page);
}

async function withHost(body) {
  const host = await openHost();
  try {
    await body(host);
  } finally {
    await host.close();
  }
}

test("a fresh computer starts at the sign-in box, registers, and the account screen reads the account", () =>
  withHost(async (host) => {
    const page = await host.open();
    const names = (await calls(page)).map((c) => c.name);
    assert.deepEqual(names.slice(0, 2), ["settings", "status"]);
    assert.ok(names.includes("update_check") && names.includes("take_link"));
    await authShown(page);
    assert.equal(await page.getAttribute('[data-auth="login"]', "aria-selected"), "true");
    // Signed out, the start asks the server nothing about an account.
    assert.equal((await host.requests()).filter((r) => r.authorized).length, 0);
    // The update check met the devserver's answer for a missing manifest: no banner.
    assert.equal(await page.isVisible("#banner"), false);

    await page.click('[data-auth="register"]');
    await page.fill('input[name="name"]', "ana");
    await page.fill('input[name="email"]', "ana@example.com");
    await page.fill('input[name="password"]', PASSWORD);
    await submit(page);
    await signedInShown(page);
    assert.equal(await page.evaluate(() => state.status.user), "ana");
    assert.equal(await page.getAttribute('nav .tab[data-view="home"]', "aria-current"), "page");
    assert.equal(hits(await host.requests(), "GET", "/api/v1/me").length, 0);

    await page.click('nav .tab[data-view="account"]');
    await page.waitForFunction(() => $("#view").textContent.includes("ana@example.com"));
    const me = hits(await host.requests(), "GET", "/api/v1/me");
    assert.equal(me.length, 1);
    assert.equal(me[0].authorized, true);
    assert.deepEqual(page.errors, []);
  }));

test("a 401 from the server signs the computer out: the status brings back the box with its alert", () =>
  withHost(async (host) => {
    const page = await host.open();
    await registered(page, "bea");
    await host.script({
      method: "GET",
      path: "/api/v1/me",
      status: 401,
      body: JSON.stringify({ error: "unauthorized", detail: "sign in again" }),
      headers: [["Content-Type", "application/json"]],
    });
    await page.click('nav .tab[data-view="account"]');
    await authShown(page);
    assert.equal(await page.textContent("#auth .card.alert"), "This computer left the account. Sign in again.");
    assert.equal(await page.evaluate(() => state.status.signed_out), true);
    const settings = await invoke(page, "settings");
    assert.equal(settings.user, null);
    // Signed in again, the alert goes with the box.
    await host.clearScripts();
    await page.fill('input[name="login"]', "bea");
    await page.fill('input[name="password"]', PASSWORD);
    await submit(page);
    await signedInShown(page);
    assert.equal(await page.evaluate(() => state.status.signed_out), false);
  }));

test("signing in with two-step on asks for the code and takes the one the authenticator shows", () =>
  withHost(async (host) => {
    const page = await host.open();
    await registered(page, "cai");
    // The server's clock is fixed, so the code that switches two-step on and
    // the one that signs in fall in different steps, whatever the real time.
    const now = Math.floor(Date.now() / 1000);
    await host.hook("set_clock", { unix: now });
    await invoke(page, "totp_setup");
    assert.match(await host.totpSecret("cai"), /^[A-Z2-7]+=*$/);
    await invoke(page, "totp_enable", { code: await host.totp("cai") });
    await invoke(page, "logout");
    await authShown(page);
    assert.equal(await page.locator("#auth .card.alert").count(), 0);

    await host.hook("set_clock", { unix: now + 120 });
    await page.fill('input[name="login"]', "cai");
    await page.fill('input[name="password"]', PASSWORD);
    await submit(page);
    await page.waitForSelector('input[name="otp"]');
    assert.equal(await page.textContent("#auth .error"), "");
    assert.equal(await page.inputValue('input[name="password"]'), PASSWORD);
    await page.fill('input[name="otp"]', await host.totp("cai"));
    await submit(page);
    await signedInShown(page);
    assert.equal(await page.evaluate(() => state.status.user), "cai");
    const logins = (await calls(page, "login")).map((c) => c.args.otp);
    assert.equal(logins.length, 2);
    assert.equal(logins[0], null);
    assert.match(logins[1], /^\d{6}$/);
  }));

test("forgot password: the mailed code sets a new password, the old one stops working", () =>
  withHost(async (host) => {
    const page = await host.open();
    await registered(page, "dan");
    await invoke(page, "logout");
    await authShown(page);

    await page.click('[data-auth="forgot"]');
    await page.fill('input[name="login"]', "dan@example.com");
    await submit(page);
    await page.waitForSelector('input[name="code"]');
    const code = await host.mailCode("dan@example.com");
    assert.ok(code);
    // A wrong code is refused in the page's words and keeps the form.
    await page.fill('input[name="code"]', code === "000000" ? "111111" : "000000");
    await page.fill('input[name="password"]', "new password 2");
    await submit(page);
    await page.waitForFunction(() => $("#auth .error").textContent !== "");
    assert.equal(await page.textContent("#auth .error"), "Wrong or expired code.");
    await page.fill('input[name="code"]', code);
    await submit(page);
    await page.waitForFunction(() => $("#toast").textContent === "Password changed. Sign in with the new one.");
    assert.equal(await page.getAttribute('[data-auth="login"]', "aria-selected"), "true");

    await page.fill('input[name="login"]', "dan");
    await page.fill('input[name="password"]', PASSWORD);
    await submit(page);
    await page.waitForFunction(() => $("#auth .error").textContent !== "");
    assert.equal(await page.textContent("#auth .error"), "Wrong name, e-mail or password.");
    await page.fill('input[name="password"]', "new password 2");
    await submit(page);
    await signedInShown(page);
  }));

test("saving now: real progress redraws only the activity line, other changes redraw home", () =>
  withHost(async (host) => {
    const page = await host.open();
    await registered(page, "eva");
    // Nothing else runs until the first cycle after sign-in is through.
    await page.waitForFunction(() => state.status.last_run !== null && !state.status.working);
    // After the page's own handler: was #view drawn again, what did the
    // activity line say?
    await page.evaluate(() => {
      window.__seen = [];
      let prev = state.status;
      const mark = () => $("#view").insertAdjacentHTML("beforeend", '<i id="drawn-before"></i>');
      mark();
      window.orvel.listen("status", ({ payload }) => {
        const same = JSON.stringify({ ...prev, activity: null }) === JSON.stringify({ ...payload, activity: null });
        const a = $("#activity");
        window.__seen.push({
          activityOnly: same,
          redrawn: !$("#drawn-before"),
          activity: a && !a.hidden ? a.querySelector("span").textContent : null,
          payload,
        });
        prev = payload;
        if (!$("#drawn-before")) mark();
      });
    });
    await host.writeClientFile("conf/clientoptions.json", JSON.stringify({ volume: 7, fps: 60 }));
    for (let i = 0; i < 8; i++) await host.writeClientFile(`minimap/floor-${i}.bin`, `map ${i} `.repeat(2000));
    await page.click("#save-now");
    await page.waitForFunction(
      () =>
        window.__seen.some((s) => s.payload.installs.some((i) => i.last && i.last.outcome === "saved")) &&
        !state.status.working,
    );
    const seen = await page.evaluate(() => window.__seen);
    const progress = seen.filter((s) => s.payload.activity && s.payload.activity.total > 0);
    assert.ok(progress.length > 0, "the cycle reported its progress");
    for (const s of progress) {
      const a = s.payload.activity;
      const what = a.what === "shots" ? "Sending screenshots" : "Sending settings";
      assert.match(s.activity, new RegExp(`^${what}: ${a.done} of ${a.total} \\(`));
    }
    for (const s of seen) assert.equal(s.redrawn, !s.activityOnly, JSON.stringify(s.payload));
    assert.ok(seen.some((s) => s.activityOnly) && seen.some((s) => !s.activityOnly));
    assert.equal(await page.isVisible("#activity"), false);
    assert.deepEqual(page.errors, []);
  }));

test("closing the window asks; the answer reaches the shell, and a remembered one is not asked again", () =>
  withHost(async (host) => {
    const page = await host.open();
    await registered(page, "fay");
    assert.equal(await host.closeWindow(), "ask");
    await page.waitForSelector("#cl-tray");
    // The host has no tray, so the window can only be minimised.
    assert.equal(await page.textContent("#cl-tray"), "Minimize");
    await page.check("#cl-auto");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "autostart" && c.args.on === true && c.answered));
    const entry = path.join(host.info.home, ".config", "autostart", "orvelbackup.desktop");
    assert.match(fs.readFileSync(entry, "utf8"), /--hidden/);
    await page.check("#cl-remember");
    await page.click("#cl-tray");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "close_window" && c.answered));
    assert.equal((await host.shell()).hidden, 1);
    assert.equal((await invoke(page, "settings")).close_action, "tray");
    // Remembered: the next close hides the window without asking.
    assert.equal(await host.closeWindow(), "tray");
    assert.equal((await host.shell()).hidden, 2);
    assert.equal(await page.isVisible("#modal"), false);
    assert.deepEqual((await host.shell()).exits, []);
  }));
