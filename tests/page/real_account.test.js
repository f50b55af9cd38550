// The account on the real native side: this computer in the device list and
// another one removed after the question; two-step sign-in turned on with a
// real authenticator code, its recovery codes saved to a file, and turned
// off again with one of them.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { invoke, toastIs, answerAsk, withHost, signedUp } = require("./real_story");

// Another computer signs in to the same account, straight at the devserver.
async function secondComputer(host, login) {
  const base = host.info.devserver.replace(/\/$/, "");
  const r = await fetch(`${base}/api/v1/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ login, password: "password1", otp: null, device_name: "Laptop", os: "Windows", machine: "laptop-1" }),
  });
  assert.equal(r.status, 200, await r.text());
}

const accountShown = (page) => page.click('nav .tab[data-view="account"]').then(() => page.waitForSelector("#totp-btn"));

test("account: this computer listed, another removed, two-step sign-in on with saved codes and off again", () =>
  withHost(async (host) => {
    // A desktop that names its Downloads folder, as the usual user folders do.
    fs.mkdirSync(path.join(host.info.home, ".config"), { recursive: true });
    fs.writeFileSync(path.join(host.info.home, ".config", "user-dirs.dirs"), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
    const page = await host.open();
    await signedUp(page, "ana");
    await secondComputer(host, "ana");
    const here = (await invoke(page, "settings")).device_name;

    await accountShown(page);
    await page.waitForFunction(() => $$("[data-revoke]").length === 1);
    const current = page.locator(".line:has(.badge.here)");
    assert.equal(await current.count(), 1);
    assert.ok((await current.textContent()).startsWith(here), await current.textContent());
    assert.equal(await current.locator("[data-revoke]").count(), 0);
    await page.click("[data-revoke]");
    assert.equal(await answerAsk(page, true), "Remove Laptop from the account?");
    await page.waitForFunction(() => $$("[data-revoke]").length === 0 && $$(".line .badge.here").length === 1);
    assert.deepEqual((await invoke(page, "devices")).map((d) => d.current), [true]);

    // On: the QR code drawn by the native side, the authenticator's code, the codes kept as a file.
    await page.click("#totp-btn");
    await page.waitForSelector("#totp-body .qr svg");
    await page.fill("#totp-code", await host.totp("ana"));
    await page.click("#totp-ok");
    await page.waitForSelector("#save-codes");
    const codes = await page.$$eval("#totp-body .codes > div", (d) => d.map((x) => x.textContent));
    assert.ok(codes.length > 0);
    await page.click("#save-codes");
    await toastIs(page, "Saved to ");
    const saved = (await page.textContent("#toast")).slice("Saved to ".length);
    assert.equal(path.dirname(saved), host.info.downloads);
    assert.equal(path.basename(saved), "orvel-backup-recovery-codes.txt");
    const lines = fs.readFileSync(saved, "utf8").split("\n");
    assert.equal(lines[0], "Orvel Backup: two-step verification recovery codes");
    assert.match(lines[1], /^ana · /);
    assert.deepEqual(lines.slice(3, 3 + codes.length), codes);
    await page.click("#totp-done");
    await page.waitForSelector("#totp .badge.here");
    assert.equal((await invoke(page, "me")).totp, true);

    // Off: the password and one of the recovery codes.
    await page.click("#totp-btn");
    await page.fill("#totp-pw", "password1");
    await page.fill("#totp-code", codes[0]);
    await page.click("#totp-off");
    await page.waitForSelector("#totp .badge:not(.here)");
    assert.equal(await page.textContent("#totp-btn"), "Turn on");
    assert.equal((await invoke(page, "me")).totp, false);
    assert.deepEqual(page.errors, []);
  }));
