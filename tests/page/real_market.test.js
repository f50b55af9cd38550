// The market on the real native side: an item published through the page
// from the page test host's client folder, then applied back onto that folder
// through the dialog, the folder checked file by file.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const { toastIs, optionsText, hotkeySet, withHost, signedUp } = require("./real_story");

const ORIGINAL = {
  game: { fps: 60 },
  hotkeyOptions: {
    currentHotkeySetName: "Main",
    hotkeySets: {
      Main: hotkeySet({ chatOn: [{ key: "F1", text: "exura" }] }),
      PvP: hotkeySet({ chatOn: [{ key: "F1", text: "exori" }] }),
    },
  },
};
const HOTBAR = Buffer.from('{"slots":[1,2,3]}');
const FLOOR = Buffer.from([0, 1, 2, 3, 250, 251]);
const MARKERS = Buffer.from([9, 9, 9]);

test("an item published from the client folder through the form, then applied back onto it", () =>
  withHost(async (host) => {
    await host.writeClientFile("package.json.version", "15.1");
    await host.writeClientFile("conf/clientoptions.json", optionsText(ORIGINAL));
    await host.writeClientFile("characterdata/12/hotbar.json", HOTBAR);
    await host.writeClientFile("minimap/floor-7.bin", FLOOR);
    await host.writeClientFile("minimap/minimapmarkers.bin", MARKERS);
    const page = await host.open();
    await signedUp(page, "ana");

    await page.click('nav .tab[data-view="market"]');
    await page.click("#mk-publish");
    await page.waitForSelector("#pf-go");
    // What this computer offers, as the real market_local reads the folder.
    assert.deepEqual(await page.$$eval("[data-set]", (b) => b.map((x) => x.dataset.set)), ["Main", "PvP"]);
    assert.deepEqual(await page.$$eval("#pf-char option", (o) => o.map((x) => [x.value, x.textContent])), [["12", "#12"]]);
    await page.check('[data-mpart="hotkeys"]');
    await page.uncheck('[data-set="PvP"]');
    await page.check('[data-mpart="characters"]');
    await page.check('[data-mpart="minimap"]');
    await page.fill("#pf-name", "Knight bars");
    await page.fill("#pf-desc", "Main bars\nfor hunting");
    await page.fill("#pf-min", "100");
    await page.check('[data-voc="knight"]');
    await page.check('[data-tg="hunt"]');
    await page.fill("#pf-custom", "duo");
    await host.clearRequests();
    await page.click("#pf-go");
    await toastIs(page, "Published.");
    await page.waitForSelector("#mk-apply");
    assert.equal(await page.textContent("#view h1"), "Knight bars");
    // What the server keeps of it, read back by the real market_get.
    assert.deepEqual(await page.$$eval("#view .row.line .small", (l) => l.map((x) => x.textContent)), [
      "Sets: Main",
      "1 file",
      "2 files · with map markers",
    ]);
    // The server received the item with the form's details and the picked files.
    const posted = (await host.requests()).filter((r) => r.method === "POST" && r.path === "/api/v1/market");
    assert.equal(posted.length, 1);
    const body = JSON.parse(posted[0].body);
    assert.deepEqual(
      [body.name, body.description, body.level_min, body.level_max, body.vocations, body.tags, body.client_version, body.parts],
      ["Knight bars", "Main bars\nfor hunting", 100, null, ["knight"], ["hunt", "duo"], "15.1", ["hotkeys", "characters", "minimap"]],
    );
    assert.deepEqual(body.files.map((f) => f.path), [
      "characterdata/0/hotbar.json",
      "conf/clientoptions.json",
      "minimap/floor-7.bin",
      "minimap/minimapmarkers.bin",
    ]);

    // The player goes on playing: sets, map and markers change, a second character appears.
    const changed = structuredClone(ORIGINAL);
    changed.hotkeyOptions.hotkeySets.Main = hotkeySet({ chatOn: [{ key: "F1", text: "exura vita" }] });
    await host.writeClientFile("conf/clientoptions.json", optionsText(changed));
    await host.writeClientFile("minimap/floor-7.bin", Buffer.from([7, 7]));
    await host.writeClientFile("minimap/minimapmarkers.bin", Buffer.from([1]));
    await host.writeClientFile("characterdata/13/hotbar.json", "{}");

    await page.click("#mk-apply");
    await page.waitForSelector("#ap-go");
    assert.equal(await page.locator("#ap-ch").count(), 0);
    assert.deepEqual(await page.$$eval("#ap-chars .name", (n) => n.map((x) => x.textContent)), ["#12", "#13"]);
    await page.check('[data-char="13"]');
    await page.check("#ap-markers");
    await page.click("#ap-go");
    // The options file, the character's file and the map file; the markers stay.
    await toastIs(page, "Profile applied (3 files)");
    assert.equal(await page.locator("#modal").isHidden(), true);
    assert.deepEqual((await calls(page, "market_apply")).map((c) => c.args.how), [{ replace_sets: false, keep_markers: true, characters: ["13"] }]);

    assert.deepEqual(await host.readClientFile("characterdata/13/hotbar.json"), HOTBAR);
    assert.deepEqual(await host.readClientFile("characterdata/12/hotbar.json"), HOTBAR);
    assert.deepEqual(await host.readClientFile("minimap/floor-7.bin"), FLOOR);
    assert.deepEqual(await host.readClientFile("minimap/minimapmarkers.bin"), Buffer.from([1]));
    // Unticked "replace": the item's set goes beside the local one of the same name.
    const options = JSON.parse((await host.readClientFile("conf/clientoptions.json")).toString("utf8"));
    assert.deepEqual(options, {
      game: { fps: 60 },
      hotkeyOptions: {
        currentHotkeySetName: "Main",
        hotkeySets: {
          Main: changed.hotkeyOptions.hotkeySets.Main,
          "Main (2)": ORIGINAL.hotkeyOptions.hotkeySets.Main,
          PvP: ORIGINAL.hotkeyOptions.hotkeySets.PvP,
        },
      },
    });
    assert.deepEqual(page.errors, []);
  }));
