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
