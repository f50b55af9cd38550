// The apply dialog against the screen stand-in: what it offers for each item
// and installation, nothing sent before its own go button, the exact
// arguments, a refused apply, and home losing the applied item.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const S = require("./screen_standin");
const { local, marketBrowser, args, toastText, itemPage, openDialog } = require("./market_forms");

const open = marketBrowser();

test("the apply dialog offers only what the item holds", async () => {
  const cases = [
    [{ parts: ["hotkeys", "options"] }, { replace: 1, chars: 0, markers: 0 }],
    [{ parts: ["minimap"], summary: { minimap_files: 2, markers: false } }, { replace: 0, chars: 0, markers: 0 }],
    [{ parts: ["characters", "minimap"] }, { replace: 0, chars: 1, markers: 1 }],
  ];
  for (const [over, want] of cases) {
    const page = await open({ market_get: { ok: S.item(1, over) } });
    await openDialog(page);
    const got = await page.evaluate(() => ({
      replace: $$("#ap-replace").length,
      chars: $$("#ap-chars").length,
      markers: $$("#ap-markers").length,
    }));
    assert.deepEqual(got, want, JSON.stringify(over));
    assert.equal(await page.locator("#ap-ch").count(), 0);
  }
});

test("applying asks nothing of the client until Apply now, and sends exactly the choices made", async () => {
  const page = await open({ market_local: { ok: [local("live"), local("test", { characters: [{ channel: "test", id: "300", nickname: "Tester" }] })] } });
  await openDialog(page);
  assert.equal((await calls(page, "market_apply")).length, 0);
  assert.deepEqual(await page.$$eval("#ap-ch option", (o) => o.map((x) => [x.value, x.textContent])), [
    ["live", "Orvel 1.2.0"],
    ["test", "Orvel test server"],
  ]);
  assert.deepEqual(await page.$$eval("#ap-chars .name", (n) => n.map((x) => x.textContent)), ["Ana Knight", "#102"]);
  await page.check('[data-char="102"]');
  // Another installation draws its own characters, none ticked.
  await page.selectOption("#ap-ch", "test");
  assert.deepEqual(await page.$$eval("#ap-chars [data-char]", (b) => b.map((x) => [x.dataset.char, x.checked])), [["300", false]]);
  // Backing out sends nothing.
  await page.click("#ap-cancel");
  assert.equal(await page.locator("#modal").isHidden(), true);
  assert.equal(await page.textContent("#modal"), "");
  assert.equal((await calls(page, "market_apply")).length, 0);

  await page.click("#mk-apply");
  await page.waitForSelector("#ap-go");
  await page.selectOption("#ap-ch", "test");
  await page.check("#ap-replace");
  await page.check("#ap-markers");
  await page.check('[data-char="300"]');
  await page.click("#ap-go");
  assert.equal(await toastText(page, "Profile applied"), "Profile applied (3 files). You can undo it in History.");
  assert.equal(await page.locator("#modal").isHidden(), true);
  assert.deepEqual(await args(page, "market_apply"), [{ id: 7, channel: "test", how: { replace_sets: true, keep_markers: true, characters: ["300"] } }]);
  // The item page is drawn again from a fresh answer.
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "market_get").length === 2);
});

test("one file applied is said in the singular, in every language", async () => {
  const want = {
    en: "Profile applied (1 file). You can undo it in History.",
    pt: "Perfil aplicado (1 arquivo). Dá para desfazer no Histórico.",
    es: "Perfil aplicado (1 archivo). Puedes deshacerlo en Historial.",
    pl: "Profil zastosowany (1 plik). Możesz to cofnąć w Historii.",
  };
  for (const [lang, text] of Object.entries(want)) {
    const page = await open({ market_apply: { ok: { files: 1, name: "Bars" } } }, { page: { settings: { lang } } });
    await openDialog(page);
    await page.click("#ap-go");
    assert.equal(await toastText(page, text.slice(0, 8)), text, lang);
  }
});

test("a refused apply keeps the dialog open with its sentence; no client installed opens nothing", async () => {
  const page = await open({ market_apply: { err: { code: "client_running", detail: "" } } });
  await openDialog(page);
  await page.click("#ap-go");
  await page.waitForFunction(() => $("#ap-err").textContent !== "");
  assert.equal(await page.textContent("#ap-err"), "Close Orvel first.");
  assert.equal(await page.isEnabled("#ap-go"), true);
  // One installation: no select, the apply goes to it; no character ticked is an empty list.
  assert.deepEqual(await args(page, "market_apply"), [{ id: 7, channel: "live", how: { replace_sets: false, keep_markers: false, characters: [] } }]);

  const none = await open({ market_local: { ok: [] } });
  await itemPage(none);
  await none.click("#mk-apply");
  assert.equal(await toastText(none, "Orvel"), "Orvel not found");
  assert.equal(await none.locator("#modal").isHidden(), true);
});

test("applying from home's attached items draws home again without the applied item", async () => {
  const mine = S.mine();
  const after = S.mine({ applied: { 7: mine.attached[0].content_at, 8: 1760000000 } });
  const page = await open({
    market_mine: `() => ({ ok: window.__applied ? ${JSON.stringify(after)} : ${JSON.stringify(mine)} })`,
    market_apply: `() => { window.__applied = true; return { ok: { files: 1, name: "Knight bars" } }; }`,
  });
  await page.waitForSelector('[data-apply-home="7"]');
  await page.click('[data-apply-home="7"]');
  await page.waitForSelector("#ap-go");
  assert.equal(await page.textContent(".card.apply h2"), "Use “Knight bars”");
  // This attached card holds only hotkeys: no character list and no markers box.
  assert.equal(await page.locator("#ap-markers, #ap-chars").count(), 0);
  await page.click("#ap-go");
  await page.waitForFunction(() => $("#mk-home").innerHTML === "");
  assert.equal((await calls(page, "market_mine")).length, 2);
  assert.deepEqual((await args(page, "market_apply"))[0].id, 7);
});

test("the mine tab's buttons apply, edit and update", async () => {
  const mine = S.mine({ published: [S.card(9)] });
  const page = await open({ market_mine: { ok: mine }, market_get: { ok: S.item(9, { mine: true }) } });
  await page.click('nav .tab[data-view="market"]');
  await page.click('[data-mtab="mine"]');
  await page.waitForSelector('[data-apply="7"]');
  assert.equal(await page.getAttribute('[data-apply="7"]', "class"), "btn primary");
  assert.equal(await page.textContent('[data-apply="8"]'), "Apply again");
  await page.click('[data-apply="8"]');
  await page.waitForSelector("#ap-go");
  assert.equal(await page.textContent(".card.apply h2"), "Use “Old map”");
  await page.click("#ap-cancel");
  await page.click('[data-edit="9"]');
  await page.waitForSelector("#pf-go");
  assert.equal(await page.textContent("#view h1"), "Edit the details");
  assert.equal((await calls(page, "market_local")).length, 1);
  await page.click("#pf-back");
  await page.click('[data-update="9"]');
  await page.waitForSelector("#pf-go");
  assert.equal(await page.textContent("#view h1"), "Update the content");
  assert.deepEqual((await args(page, "market_get")).slice(-2), [{ id: 9 }, { id: 9 }]);
});
