// Cloud space on the real native side: the earned space shown, client
// screenshots sent by the screenshot pass once the part is chosen, one
// character's left out by the picker, deleted from the cloud after the
// question, and his new ones kept off the cloud by the next pass.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { invoke, toastIs, answerAsk, withHost, signedUp, change, clientShot, answerWhen } = require("./real_story");

const MiB = 1048576;
const cloudOf = (ov, key) => (ov.characters.find((r) => r.key === key) || { cloud: 0 }).cloud;
const inCloud = (ov) => ov.characters.reduce((a, r) => a + r.cloud, 0);
const T = Math.floor(Date.now() / 1000) - 3600;
const SHOTS = [clientShot(T, "Ana Knight", "LevelUp", 1), clientShot(T + 60, "Ana Knight", "DeathPvE", 2), clientShot(T + 120, "Bo Druid", "LevelUp", 3)];

test("cloud space: the earned space, screenshots sent by the pass, one character's deleted and kept off the cloud", () =>
  withHost(async (host) => {
    for (const s of SHOTS) await host.writeClientFile(`screenshots/${s.name}`, s.bytes);
    const page = await host.open();
    await signedUp(page, "ana");
    await host.hook("set_shots_limit", { login: "ana", bytes: 50 * MiB });

    await page.click('nav .tab[data-view="space"]');
    await page.waitForSelector("#view .meter");
    assert.equal(await page.textContent("#view .card b, #view .card strong"), "0 MB of 50 MB");

    // With space earned the screenshots switch is free; choosing it runs a cycle whose pass sends them.
    await page.click('nav .tab[data-view="choice"]');
    await page.waitForSelector('[data-part="screenshots"]:not([disabled]):not(:checked)', { state: "attached" });
    await page.click('[data-part="screenshots"] + span');
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "set_choice" && c.answered));
    const sent = await answerWhen(page, "shots_overview", {}, (ov) => inCloud(ov) === 3, "three screenshots in the cloud");
    assert.equal(sent.on, true);
    assert.equal(cloudOf(sent, "Bo Druid"), 1);
    const me = await invoke(page, "me");
    assert.ok(me.shots.used > 0, JSON.stringify(me.shots));
    await page.click('nav .tab[data-view="space"]');
    await page.waitForSelector("#view .meter");
    const line = await page.evaluate((used) => t("space_of", { used: fmtBytes(used), limit: fmtBytes(50 * 1048576) }), me.shots.used);
    assert.equal(await page.textContent("#view .card b, #view .card strong"), line);

    // The picker: Bo Druid unticked is saved as the filter; deleting asks first, then removes his one.
    await page.click('nav .tab[data-view="choice"]');
    await page.waitForSelector('#shots-pick [data-key="Bo Druid"]');
    await page.click('#shots-pick [data-key="Bo Druid"]');
    await page.waitForSelector("#shots-delete");
    assert.deepEqual((await invoke(page, "shots_overview")).filter.skip_characters, ["Bo Druid"]);
    const bo = sent.characters.find((r) => r.key === "Bo Druid");
    const size = await page.evaluate((n) => fmtBytes(n), bo.cloud_size);
    assert.equal(await page.textContent("#shots-delete"), `Delete the 1 unticked ones from the cloud (${size})`);
    await page.click("#shots-delete");
    assert.ok((await answerAsk(page, false)).startsWith(`Delete 1 screenshots (${size}) from the cloud?`));
    assert.equal(inCloud(await invoke(page, "shots_overview")), 3);
    await page.click("#shots-delete");
    await answerAsk(page, true);
    await toastIs(page, "1 screenshot");
    const after = await invoke(page, "shots_overview");
    assert.equal(cloudOf(after, "Bo Druid"), 0);
    assert.equal(inCloud(after), 2);

    // The filter holds for the pass too: of two new pictures only Ana's goes up.
    const more = [clientShot(T + 180, "Bo Druid", "LevelUp", 4), clientShot(T + 240, "Ana Knight", "LevelUp", 5)];
    await change(host, page, more.map((s) => [`screenshots/${s.name}`, s.bytes]));
    await answerWhen(page, "shots_overview", {}, (ov) => cloudOf(ov, "Ana Knight") === 3, "Ana's new screenshot in the cloud");
    await page.waitForFunction(() => !state.status.working);
    const last = await invoke(page, "shots_overview");
    const { here, cloud } = last.characters.find((r) => r.key === "Bo Druid");
    assert.deepEqual({ here, cloud }, { here: 2, cloud: 0 });
    assert.deepEqual(page.errors, []);
  }));
