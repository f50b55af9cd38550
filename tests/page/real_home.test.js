// Home on the real native side: a pending choice between this computer and
// the cloud, met by a real cycle, settled once for each side; the cloud's side
// only after the question.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const { calls } = require("./harness");
const { answerAsk, optionsText, hotkeySet, withHost, settled, signedUp, change } = require("./real_story");

const V1 = optionsText({ hotkeyOptions: { currentHotkeySetName: "Main", hotkeySets: { Main: hotkeySet() } } });
const V2 = optionsText({ hotkeyOptions: { currentHotkeySetName: "PvP", hotkeySets: { Main: hotkeySet(), PvP: hotkeySet() } } });
const BARS = Buffer.from('{"bars":[1]}');

const live = (page) => page.evaluate(() => (state.status.installs || []).find((i) => i.channel === "live") || null);
// The choice card once the cycle that met it has ended: that end redraws
// home, and a click on a button being replaced is lost.
const choiceShown = async (page, cloud) => {
  await page.waitForFunction(() => {
    const st = state.status;
    const inst = (st.installs || []).find((i) => i.channel === "live");
    return !st.working && inst && inst.needs_choice;
  });
  await page.waitForSelector(`[data-choose="live"][data-cloud="${cloud}"]`);
};

// The channel's record of what the folder was last synced to; without it the
// next cycle meets two different sides and asks, as on a computer whose data
// folder was lost.
function forgetSynced(host, user, profile) {
  const file = path.join(host.info.data_dir, "state", user, "p" + profile, "live", "synced.json");
  assert.ok(fs.existsSync(file), file);
  fs.rmSync(file);
}

test("home: a pending choice settled for this computer, then for the cloud after asking", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", V1);
    await host.writeClientFile("characterdata/12/actionbars.json", BARS);
    const page = await host.open();
    const first = await signedUp(page, "ana");
    const profile = await page.evaluate(() => state.status.profile.id);

    // This computer's side: its files become the newest version.
    await change(host, page, [["conf/clientoptions.json", V2]], () => forgetSynced(host, "ana", profile));
    await choiceShown(page, 0);
    assert.match(await page.textContent('[data-choice-card="live"]'), /Choose/);
    await page.click('[data-choose="live"][data-cloud="0"]');
    await page.waitForFunction(() => !$("[data-choice-card]"));
    assert.equal((await live(page)).needs_choice, null);
    assert.deepEqual(await host.readClientFile("conf/clientoptions.json"), V2);
    const kept = await settled(page, [first.version]);
    assert.equal(kept.outcome, "saved");

    // The cloud's side: asked first, then the cloud's files come into the folder.
    await change(host, page, [["conf/clientoptions.json", V1]], () => forgetSynced(host, "ana", profile));
    await choiceShown(page, 1);
    await page.click('[data-choose="live"][data-cloud="1"]');
    assert.match(await answerAsk(page, false), /^Bring the cloud's settings/);
    assert.equal((await calls(page, "choose")).length, 1);
    assert.deepEqual(await host.readClientFile("conf/clientoptions.json"), V1);
    await page.click('[data-choose="live"][data-cloud="1"]');
    await answerAsk(page, true);
    await page.waitForFunction(() => !$("[data-choice-card]"));
    assert.deepEqual(await host.readClientFile("conf/clientoptions.json"), V2);
    assert.deepEqual((await calls(page, "choose")).map((c) => c.args), [
      { channel: "live", cloud: false },
      { channel: "live", cloud: true },
    ]);
    assert.deepEqual(page.errors, []);
  }));

