// Profiles on the real native side: one created from this computer and
// followed, renamed, duplicated, and the former one deleted after the question.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const { invoke, answerAsk, optionsText, hotkeySet, withHost, signedUp } = require("./real_story");

const V1 = optionsText({ hotkeyOptions: { currentHotkeySetName: "Main", hotkeySets: { Main: hotkeySet() } } });
test("profiles: one created and followed, renamed, duplicated, and the old one deleted after asking", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", V1);
    const page = await host.open();
    await signedUp(page, "ana");
    const firstId = await page.evaluate(() => state.status.profile.id);
    await page.click('nav .tab[data-view="profiles"]');
    await page.waitForSelector("#pf-create");
    await page.fill("#pf-name", "  Laptop  ");
    await page.click("#pf-create");
    await page.waitForFunction((id) => state.status.profile && state.status.profile.id !== id, firstId);
    const second = await page.evaluate(() => state.status.profile);
    assert.equal(second.name, "Laptop");
    assert.deepEqual((await calls(page, "new_profile")).map((c) => c.args), [{ name: "Laptop" }]);

    // The command's answer and the status of the new profile each draw the
    // screen; once both are in and no cycle runs, a fresh drawing stays.
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "new_profile" && c.answered) && !state.status.working);
    const asked = (await calls(page, "profiles")).length;
    await page.click('nav .tab[data-view="profiles"]');
    await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "profiles" && c.answered).length > n, asked);
    await page.waitForSelector(`[data-profile="${second.id}"] .badge.here`);
    await page.click(`[data-profile="${second.id}"] [data-rename]`);
    await page.fill(`[data-profile="${second.id}"] [data-rename-field]`, "Travel");
    await page.click(`[data-profile="${second.id}"] [data-save]`);
    await page.waitForFunction((id) => $(`[data-profile="${id}"] h2`) && $(`[data-profile="${id}"] h2`).textContent.startsWith("Travel"), second.id);

    await page.click(`[data-profile="${second.id}"] [data-dup]`);
    await page.waitForFunction(() => $$("[data-profile]").length === 3);
    const names = await page.$$eval("[data-profile] h2", (h) => h.map((x) => x.textContent));
    assert.equal(names.filter((n) => /Travel/.test(n)).length, 2, JSON.stringify(names));

    // The followed profile offers no delete; the first one asks before going.
    assert.equal(await page.locator(`[data-profile="${second.id}"] [data-del]`).count(), 0);
    await page.click(`[data-profile="${firstId}"] [data-del]`);
    assert.match(await answerAsk(page, false), /and all its history\? There is no way back\./);
    assert.equal(await page.locator(`[data-profile="${firstId}"]`).count(), 1);
    await page.click(`[data-profile="${firstId}"] [data-del]`);
    await answerAsk(page, true);
    await page.waitForFunction((id) => !$(`[data-profile="${id}"]`) && $$("[data-profile]").length === 2, firstId);
    const left = await invoke(page, "profiles");
    assert.deepEqual(left.profiles.map((p) => p.id).includes(firstId), false);
    assert.equal(left.current, second.id);
    assert.deepEqual(page.errors, []);
  }));

// Signing out on the account screen of an account with two profiles, and in
// again: the computer must choose a profile, and the choice is on home, where
// the sign-in lands, and one click away from the account screen.
test("signed out and in again on an account with two profiles: the profile choice is never out of reach", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", V1);
    const page = await host.open();
    await signedUp(page, "ana");
    await invoke(page, "new_profile", { name: "Laptop" });
    await page.waitForFunction(() => state.status.profile && state.status.profile.name === "Laptop" && !state.status.working);
    await page.click('nav .tab[data-view="account"]');
    await page.click("#logout");
    await answerAsk(page, true);
    await page.waitForSelector("#auth form");
    await page.fill('input[name="login"]', "ana");
    await page.fill('input[name="password"]', "password1");
    await page.click("#auth button[type=submit]");
    await page.waitForFunction(() => state.status.signed_in && state.status.needs_profile);
    await page.waitForSelector("#view [data-choice] [data-use]");
    assert.equal(await page.evaluate(() => state.view), "home");
    assert.equal(await page.locator("#view [data-choice] [data-use]").count(), 2);
    assert.equal(await page.isEnabled('nav .tab[data-view="home"]'), true);
    assert.equal(await page.textContent("#pill-text"), "No profile");

    // The account screen stays open for signing out; home brings the choice back.
    await page.click('nav .tab[data-view="account"]');
    await page.waitForSelector("#logout");
    await page.click('nav .tab[data-view="home"]');
    await page.waitForSelector("#view [data-choice] [data-use]");
    await page.click('#view [data-choice] [data-use]');
    await answerAsk(page, true);
    await page.waitForFunction(() => !state.status.needs_profile && state.status.profile);
    await page.waitForSelector("#view .hero");
    assert.equal(await page.isEnabled('nav .tab[data-view="history"]'), true);
    assert.deepEqual(page.errors, []);
  }));

// Enter in the new profile's name creates it; the form is then drawn again
// with the default name, so a second Enter is no second request for the
// name just taken.
test("a profile created with Enter leaves the form with the default name", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", V1);
    const page = await host.open();
    await signedUp(page, "ana");
    await page.click('nav .tab[data-view="profiles"]');
    await page.waitForSelector("#pf-create");
    const first = await page.inputValue("#pf-name");
    await page.fill("#pf-name", "Raid setup");
    await page.press("#pf-name", "Enter");
    await page.waitForFunction(() => state.status.profile && state.status.profile.name === "Raid setup");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "new_profile" && c.answered) && !state.status.working);
    await page.waitForFunction(() => $$("#view [data-profile] h2").some((h) => h.textContent.startsWith("Raid setup")));
    // Every drawing the answer and the status asked for is in.
    await page.waitForTimeout(1000);
    assert.equal(await page.inputValue("#pf-name"), first);
    assert.equal(await page.textContent("#pf-err"), "");
    await page.press("#pf-name", "Enter");
    await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "new_profile" && c.answered).length === 2, 1);
    assert.deepEqual((await calls(page, "new_profile")).map((c) => c.args.name), ["Raid setup", first]);
    assert.deepEqual(page.errors, []);
  }));
