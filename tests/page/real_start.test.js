// The start and the sign-in box against the real native side: the page test
// host's dispatcher, service and page commands, its devserver and client
// folder. Each story gets a host of its own, so each starts signed out on a
// fresh computer.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { openHost, artifact, calls } = require("./harness");
const { answerAsk, optionsText, hotkeySet, publishHotkeys } = require("./real_story");

const PASSWORD = "password1";
const submit = (page) => page.click("#auth button[type=submit]");
const invoke = (page, name, args = {}) => page.evaluate(([n, a]) => window.orvel.invoke(n, a), [name, args]);
const signedInShown = (page) => page.waitForFunction(() => !$("#app").hidden && $("#auth").hidden && state.status.signed_in);
const authShown = (page) => page.waitForFunction(() => $("#app").hidden && !$("#auth").hidden);
const hits = (log, method, path) => log.filter((r) => r.method === method && r.path === path);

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
    await page.screenshot({ path: artifact("real-sign-in.png") });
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
    await page.screenshot({ path: artifact("real-home.png") });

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
    await host.signUp(page, "bea", PASSWORD);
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
    await host.signUp(page, "cai", PASSWORD);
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
    await host.signUp(page, "dan", PASSWORD);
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
    await host.signUp(page, "eva", PASSWORD);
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
    await host.signUp(page, "fay", PASSWORD);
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

test("a newer release from the update host shows the banner; an install that fails gives the button back", () =>
  withHost(async (host) => {
    const installer = `${host.info.devserver}/update/orvelbackup.AppImage`;
    await host.script({
      method: "GET",
      path: "/update/manifest.json",
      body: JSON.stringify({ version: "9.9.9", notes: "Faster", url: installer, signature: "not a signature" }),
      headers: [["Content-Type", "application/json"]],
    });
    const page = await host.open();
    await host.signUp(page, "gil", PASSWORD);
    await page.waitForSelector("#banner #up-go");
    assert.equal(await page.textContent("#banner b"), "9.9.9");
    await page.click("#up-go");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "update_install" && c.answered));
    const [install] = await calls(page, "update_install");
    assert.equal(install.reply.err.code, "update");
    await page.waitForFunction(() => !$("#up-go").disabled);
    assert.equal(await page.textContent("#up-go"), "Update now");
    assert.equal(await page.textContent("#toast"), await page.evaluate(() => t("e_update")));
    // The host is no AppImage, so the install stops before any download.
    assert.deepEqual((await host.shell()).restarts, []);
    assert.equal((await host.requests()).filter((r) => r.path === "/update/orvelbackup.AppImage").length, 0);
  }));

test("a link of the program's scheme waits through the sign-in, then opens its market item", () =>
  withHost(async (host) => {
    const page = await host.open();
    await authShown(page);
    assert.equal(await host.link("orvelbackup://market/7"), "market/7");
    await page.waitForFunction(() => state.pendingLink === "market/7");
    assert.equal((await host.shell()).shown, 1);
    // The shell handed the link over once: it is no longer pending there.
    assert.equal(await invoke(page, "take_link"), null);
    await host.signUp(page, "hal", PASSWORD);
    await page.waitForFunction(() => state.view === "market" && state.market.detail === 7);
    assert.equal(await page.getAttribute('nav .tab[data-view="market"]', "aria-current"), "page");
  }));

// The sign-in that takes longest: a two-step code, then the profile choice
// of an account with two profiles. The status that says signed in comes
// before the profile is settled; the link waits through both, and the item
// opens once a profile is followed, and only once.
test("a link that came signed out opens its item once, after a two-step sign-in and the profile choice", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", optionsText({ hotkeyOptions: { currentHotkeySetName: "Main", hotkeySets: { Main: hotkeySet() } } }));
    const page = await host.open();
    await host.signUp(page, "ivy", PASSWORD);
    await page.waitForFunction(() => state.status.profile && state.status.last_run !== null && !state.status.working);
    const id = await publishHotkeys(page, "Paladin bars");
    await invoke(page, "new_profile", { name: "Laptop" });
    const now = Math.floor(Date.now() / 1000);
    await host.hook("set_clock", { unix: now });
    await invoke(page, "totp_setup");
    await invoke(page, "totp_enable", { code: await host.totp("ivy") });
    await invoke(page, "logout");
    await authShown(page);

    assert.equal(await host.link(`orvelbackup://market/${id}`), `market/${id}`);
    await page.waitForFunction((l) => state.pendingLink === l, `market/${id}`);
    const opened = () => calls(page, "market_get").then((c) => c.filter((x) => x.args.id === id).length);
    const before = await opened();
    await host.hook("set_clock", { unix: now + 120 });
    await page.fill('input[name="login"]', "ivy");
    await page.fill('input[name="password"]', PASSWORD);
    await submit(page);
    await page.waitForSelector('input[name="otp"]');
    await page.fill('input[name="otp"]', await host.totp("ivy"));
    await submit(page);
    await page.waitForSelector("#view [data-choice] [data-use]");
    assert.equal(await page.evaluate(() => state.view), "home");
    assert.equal(await page.evaluate(() => state.pendingLink), `market/${id}`);
    await page.click("#view [data-choice] [data-use]");
    await answerAsk(page, true);
    await page.waitForFunction((id) => state.view === "market" && state.market.detail === id && $("#mk-like"), id);
    assert.equal(await page.textContent("#view h1"), "Paladin bars");
    // Once: the cycles after the choice leave the item on show, asked for once.
    await page.waitForFunction(() => !state.status.working && !state.status.needs_profile);
    await page.waitForTimeout(1500);
    assert.equal(await page.evaluate(() => state.view), "market");
    assert.equal(await page.evaluate(() => state.pendingLink), null);
    assert.equal((await opened()) - before, 1);
    assert.deepEqual(page.errors, []);
  }));
