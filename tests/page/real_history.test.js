// The history on the real native side: two real saves, the newer one's change
// lines in every language, going back and undoing on the client folder,
// checked byte for byte, each asked first.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const { toastIs, answerAsk, optionsText, hotkeySet, withHost, settled, signedUp, change } = require("./real_story");

const V1 = optionsText({ hotkeyOptions: { currentHotkeySetName: "Main", hotkeySets: { Main: hotkeySet(), PvP: hotkeySet() } } });
const V2 = optionsText({ hotkeyOptions: { currentHotkeySetName: "PvP", hotkeySets: { Boss: hotkeySet(), Main: hotkeySet(), PvP: hotkeySet() } } });
const BARS1 = Buffer.from('{"bars":[1]}');
const BARS2 = Buffer.from('{"bars":[1,2]}');
test("history: real saves with change lines in four languages, go back and undo on the client folder", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", V1);
    await host.writeClientFile("characterdata/12/actionbars.json", BARS1);
    const page = await host.open();
    const first = await signedUp(page, "ana");
    assert.equal(first.outcome, "saved");

    await change(host, page, [
      ["conf/clientoptions.json", V2],
      ["characterdata/12/actionbars.json", BARS2],
    ]);
    const second = await settled(page, [first.version]);
    assert.equal(second.outcome, "saved");

    const lines = {
      en: ["Switched to the “PvP” hotkeys (was “Main”)", "New hotkey set: “Boss”"],
      pt: ["Passou a usar as hotkeys de “PvP” (antes: “Main”)", "Novo conjunto de hotkeys: “Boss”"],
      es: ["Pasó a usar los atajos de “PvP” (antes: “Main”)", "Nuevo conjunto de atajos: “Boss”"],
      pl: ["Przełączono na skróty „PvP” (wcześniej: „Main”)", "Nowy zestaw skrótów: „Boss”"],
    };
    for (const lang of ["pt", "es", "pl", "en"]) {
      await page.click('nav .tab[data-view="account"]');
      await page.waitForSelector("#lang");
      await page.selectOption("#lang", lang);
      await page.waitForFunction((l) => LANG === l, lang);
      await page.click('nav .tab[data-view="history"]');
      await page.waitForSelector(`[data-version="${second.version}"] .changes li`);
      const got = await page.$$eval(`[data-version="${second.version}"] .changes li`, (li) => li.map((x) => x.textContent));
      for (const line of lines[lang]) assert.ok(got.includes(line), `${lang}: ${JSON.stringify(got)}`);
      assert.equal((await calls(page, "history")).at(-1).args.lang, lang);
    }
    // The newest version is the one this computer holds; going back asks first.
    assert.equal(await page.locator(`[data-version="${second.version}"] .badge.here`).count(), 1);
    await page.click(`[data-version="${first.version}"] [data-back]`);
    assert.match(await answerAsk(page, false), /^Go back to the version from /);
    assert.equal((await calls(page, "go_back")).length, 0);
    await page.click(`[data-version="${first.version}"] [data-back]`);
    await answerAsk(page, true);
    await toastIs(page, "Done: Orvel is as it was on");
    assert.deepEqual(await host.readClientFile("conf/clientoptions.json"), V1);
    assert.deepEqual(await host.readClientFile("characterdata/12/actionbars.json"), BARS1);

    // Undo asks first too, then puts back what going back replaced.
    await page.waitForSelector("#undo:not([disabled])");
    await page.click("#undo");
    assert.match(await answerAsk(page, false), /^Undo the last change/);
    assert.equal((await calls(page, "undo")).length, 0);
    await page.click("#undo");
    await answerAsk(page, true);
    await toastIs(page, "Undone: Orvel is back as it was.");
    assert.deepEqual(await host.readClientFile("conf/clientoptions.json"), V2);
    assert.deepEqual(await host.readClientFile("characterdata/12/actionbars.json"), BARS2);
    assert.deepEqual(page.errors, []);
  }));


// A history the server did not give reads as a failure with another try,
// never as "No versions yet.".
test("history: a load the server refused says so, and another try brings the versions", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", V1);
    const page = await host.open();
    await signedUp(page, "ana");
    await host.script({
      method: "GET",
      path: "/api/v1/lines/live/versions",
      status: 503,
      body: JSON.stringify({ error: "unavailable", detail: "down for a moment" }),
      headers: [["Content-Type", "application/json"]],
    });
    await page.click('nav .tab[data-view="history"]');
    await page.waitForSelector("#versions [data-retry]");
    const text = await page.textContent("#versions");
    assert.match(text, /^This could not be loaded\./);
    assert.doesNotMatch(text, /No versions yet/);
    await host.clearScripts();
    await page.click("#versions [data-retry]");
    await page.waitForSelector("#versions .version");
    assert.deepEqual(page.errors, []);
  }));
