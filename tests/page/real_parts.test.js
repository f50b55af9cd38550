// What to back up on the real native side: the minimap unticked on the
// screen, so the next version keeps the cloud's minimap as it was and this
// computer's changed one stays here; ticked back, the one after sends it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const crypto = require("node:crypto");
const { calls } = require("./harness");
const { invoke, optionsText, hotkeySet, withHost, signedUp, change } = require("./real_story");

const options = (set) => optionsText({ hotkeyOptions: { currentHotkeySetName: set, hotkeySets: { [set]: hotkeySet() } } });
const sha = (b) => crypto.createHash("sha256").update(b).digest("hex");

// The file list of the version the devserver was sent holding `bytes`.
async function versionWith(host, bytes) {
  const want = sha(bytes);
  const deadline = Date.now() + 120000;
  for (;;) {
    for (const r of await host.requests()) {
      if (r.method !== "POST" || !/\/lines\/[^/]+\/versions$/.test(r.path) || !r.body) continue;
      const files = JSON.parse(r.body).files || [];
      if (files.some((f) => f.sha256 === want)) return files;
    }
    if (Date.now() > deadline) throw new Error("no version was sent with the new options");
    await new Promise((r) => setTimeout(r, 250));
  }
}

// Flips one switch on the screen and waits until the screen shows the stored choice again.
async function flip(page, part, on) {
  await page.click('nav .tab[data-view="choice"]');
  await page.waitForSelector(`[data-part="${part}"]${on ? ":not(:checked)" : ":checked"}`, { state: "attached" });
  const asked = (await calls(page, "choice")).filter((c) => c.answered).length;
  await page.click(`[data-part="${part}"] + span`);
  await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "choice" && c.answered).length > n, asked);
  await page.waitForSelector(`[data-part="${part}"]${on ? ":checked" : ":not(:checked)"}`, { state: "attached" });
  return (await calls(page, "set_choice")).at(-1).args.parts;
}

const MAP1 = Buffer.from("minimap one");
const MAP2 = Buffer.from("minimap two");
test("what to back up: the minimap unticked stays as the cloud has it, and ticked back this computer's is sent", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", options("Main"));
    await host.writeClientFile("minimap/minimapmarkers.bin", MAP1);
    const page = await host.open();
    assert.equal((await signedUp(page, "ana")).outcome, "saved");
    const first = await versionWith(host, options("Main"));
    assert.ok(first.some((f) => f.sha256 === sha(MAP1)), JSON.stringify(first));

    assert.deepEqual(await flip(page, "minimap", false), ["hotkeys", "options", "characters"]);
    assert.equal((await invoke(page, "choice")).parts.find((p) => p.part === "minimap").on, false);
    // A changed minimap and new options: only the options come from here;
    // the version keeps the cloud's minimap, and the new one is never sent.
    await change(host, page, [
      ["conf/clientoptions.json", options("PvP")],
      ["minimap/minimapmarkers.bin", MAP2],
    ]);
    const without = await versionWith(host, options("PvP"));
    assert.deepEqual(without.filter((f) => /minimap/.test(f.path)).map((f) => f.sha256), [sha(MAP1)]);
    assert.deepEqual((await host.requests()).filter((r) => r.path.includes(sha(MAP2)) || (r.body || "").includes(sha(MAP2))), []);

    assert.deepEqual(await flip(page, "minimap", true), ["hotkeys", "options", "characters", "minimap"]);
    await change(host, page, [["conf/clientoptions.json", options("Boss")]]);
    const back = await versionWith(host, options("Boss"));
    assert.deepEqual(back.filter((f) => /minimap/.test(f.path)).map((f) => f.sha256), [sha(MAP2)]);
    assert.deepEqual(page.errors, []);
  }));
