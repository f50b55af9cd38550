// Names on the real native side: this computer renamed shows its new name in
// the account's computers at once (the server learns it only at the next
// sign-in) and says so; a wrong current password reads as a wrong password,
// not as a failed sign-in; profile names the account already has are refused
// beside the field, never offered as the new profile's name, and Enter saves a
// rename.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const { invoke, toastIs, withHost, signedUp } = require("./real_story");

const accountShown = (page) => page.click('nav .tab[data-view="account"]').then(() => page.waitForSelector("#totp-btn"));

test("account: this computer's new name in its row, the name field says when the account learns it, a wrong password said as such", () =>
  withHost(async (host) => {
    const page = await host.open();
    await signedUp(page, "ana");
    const before = (await invoke(page, "settings")).device_name;
    await accountShown(page);
    assert.match(await page.textContent("#device-hint"), /shows a new name after this computer's next sign-in/);
    await page.fill("#device", "laptop");
    await page.press("#device", "Enter");
    await toastIs(page, "Saved.");
    const here = page.locator(".line[data-here]");
    assert.equal(await here.locator("[data-here-name]").textContent(), "laptop");
    assert.equal(await here.locator(".badge.here").textContent(), "this one");

    // Drawn again: the server still knows the old name, the row shows the new one.
    assert.deepEqual((await invoke(page, "devices")).filter((d) => d.current).map((d) => d.name), [before]);
    await page.click('nav .tab[data-view="home"]');
    await accountShown(page);
    assert.equal(await page.locator(".line[data-here] [data-here-name]").textContent(), "laptop");
    assert.equal(await page.locator(".line[data-here] [data-revoke]").count(), 0);

    await page.fill("#pw-old", "not-my-password");
    await page.fill("#pw-new", "password2");
    await page.click("#pw-btn");
    await page.waitForFunction(() => $("#pw-err").textContent !== "");
    assert.equal(await page.textContent("#pw-err"), "Wrong password: type the one you sign in with.");
    assert.equal((await calls(page, "change_password")).at(-1).reply.err.code, "invalid");
    // Still signed in, and the password is unchanged.
    assert.equal(await page.evaluate(() => state.status.signed_in), true);
    await page.fill("#pw-old", "password1");
    await page.click("#pw-btn");
    await toastIs(page, "Saved.");
    assert.equal(await page.textContent("#pw-err"), "");
    assert.deepEqual(page.errors, []);
  }));

test("profiles: a name the account has is refused beside the field, never offered, and Enter saves a rename", () =>
  withHost(async (host) => {
    const page = await host.open();
    await signedUp(page, "ana");
    const first = await page.evaluate(() => state.status.profile);
    await page.click('nav .tab[data-view="profiles"]');
    await page.waitForSelector("#pf-create");
    const offered = await page.inputValue("#pf-name");
    assert.notEqual(offered.trim().toLowerCase(), first.name.trim().toLowerCase());
    assert.notEqual(offered, "");

    // The followed profile's name, in other letters and with blanks: refused, nothing sent.
    await page.fill("#pf-name", `  ${first.name.toUpperCase()} `);
    assert.equal(await page.textContent("#pf-err"), "The account already has a profile with this name.");
    await page.click("#pf-create");
    assert.deepEqual(await calls(page, "new_profile"), []);
    await page.fill("#pf-name", "Laptop");
    assert.equal(await page.textContent("#pf-err"), "");
    await page.click("#pf-create");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "new_profile" && c.answered) && !state.status.working);
    await page.waitForFunction(() => $$("[data-profile]").length === 2);

    const laptop = (await invoke(page, "profiles")).profiles.find((p) => p.name === "Laptop");
    const card = `[data-profile="${laptop.id}"]`;
    await page.click(`${card} [data-rename]`);
    await page.fill(`${card} [data-rename-field]`, ` ${first.name.toLowerCase()}`);
    assert.equal(await page.textContent(`${card} .error`), "The account already has a profile with this name.");
    await page.press(`${card} [data-rename-field]`, "Enter");
    assert.deepEqual(await calls(page, "rename_profile"), []);
    // Its own name in other letters is no clash.
    await page.fill(`${card} [data-rename-field]`, "LAPTOP");
    assert.equal(await page.textContent(`${card} .error`), "");
    await page.fill(`${card} [data-rename-field]`, "Travel");
    await page.press(`${card} [data-rename-field]`, "Enter");
    await page.waitForFunction((sel) => $(`${sel} h2`) && $(`${sel} h2`).textContent.startsWith("Travel"), card);
    assert.deepEqual((await calls(page, "rename_profile")).map((c) => c.args), [{ id: laptop.id, name: "Travel" }]);
    assert.deepEqual(
      (await invoke(page, "profiles")).profiles.map((p) => p.name).sort(),
      [first.name, "Travel"].sort(),
    );

    // Two copies of one profile get two names.
    for (const n of [3, 4]) {
      await page.click(`${card} [data-dup]`);
      await page.waitForFunction((n) => $$("[data-profile]").length === n, n);
    }
    const names = (await invoke(page, "profiles")).profiles.map((p) => p.name.toLowerCase());
    assert.equal(new Set(names).size, names.length, JSON.stringify(names));
    assert.deepEqual(page.errors, []);
  }));
