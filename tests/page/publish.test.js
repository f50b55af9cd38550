// The publish form against the screen stand-in: its own checks, the exact
// meta and pick of a publication, a content update and a details edit, a form
// left early, a status redraw that keeps what is typed, hostile texts in the
// form and the dialog, and screenshots of both.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { artifact, calls, emit } = require("./harness");
const { signedIn, HOSTILE } = require("./fixtures");
const S = require("./screen_standin");
const { local, marketBrowser, args, toastText, HELD, settle, held, itemPage, openPublish } = require("./market_forms");

const open = marketBrowser();

test("the form's own checks send nothing", async () => {
  const cases = [
    [[local("live")], () => [], "Choose at least one part."],
    [[local("live")], () => ["hotkeys", "-Main", "-PvP", "-Boss"], "Choose at least one hotkey set."],
    [[local("live", { characters: [] })], () => ["characters"], "Choose a character."],
  ];
  for (const [locals, ticks, sentence] of cases) {
    const page = await open({ market_local: { ok: locals } });
    await openPublish(page);
    for (const tk of ticks()) {
      if (tk.startsWith("-")) await page.uncheck(`[data-set="${tk.slice(1)}"]`);
      else await page.check(`[data-mpart="${tk}"]`);
    }
    await page.click("#pf-go");
    assert.equal(await page.textContent("#pf-err"), sentence);
    assert.equal((await calls(page, "market_publish")).length, 0);
  }
  // No installation: the content card says so and the button does nothing.
  const page = await open({ market_local: { ok: [] } });
  await openPublish(page);
  assert.match(await page.textContent("#view"), /Orvel was not found on this computer/);
  await page.click("#pf-go");
  assert.equal((await calls(page, "market_publish")).length, 0);
  assert.equal(await page.textContent("#pf-err"), "");
});

test("publishing a new item sends the form's meta and pick exactly, then opens it on the mine tab", async () => {
  const locals = [local("live"), local("test", { hotkey_sets: ["One"], characters: [{ channel: "test", id: "300", nickname: "Tester" }] })];
  const page = await open({ market_local: { ok: locals }, market_publish: HELD("market_publish"), market_get: { ok: S.item(55) } });
  await openPublish(page);
  assert.equal(await page.textContent("#view h1"), "Publish a profile");
  assert.equal(await page.textContent("#pf-go"), "Publish");
  // A new item starts with nothing ticked, and the blocks show only for their ticked part.
  assert.deepEqual(await page.$$eval("[data-mpart]", (b) => b.filter((x) => x.checked).length), 0);
  assert.deepEqual(await page.$$eval("[data-sub]", (b) => b.map((x) => x.hidden)), [true, true]);
  await page.check('[data-mpart="hotkeys"]');
  await page.check('[data-mpart="characters"]');
  assert.deepEqual(await page.$$eval("[data-sub]", (b) => b.map((x) => x.hidden)), [false, false]);
  assert.deepEqual(await page.$$eval("[data-set]", (b) => b.map((x) => [x.dataset.set, x.checked])), [
    ["Main", true],
    ["PvP", true],
    ["Boss", true],
  ]);
  await page.uncheck('[data-set="PvP"]');
  assert.deepEqual(await page.$$eval("#pf-char option", (o) => o.map((x) => [x.value, x.textContent, x.selected])), [
    ["101", "Ana Knight", true],
    ["102", "#102", false],
  ]);
  await page.selectOption("#pf-char", "102");
  await page.fill("#pf-name", "  Knight bars ");
  await page.fill("#pf-desc", "two\nlines");
  await page.fill("#pf-max", "0");
  await page.check('[data-voc="druid"]');
  await page.check('[data-voc="knight"]');
  await page.check('[data-tg="hunt"]');
  await page.fill("#pf-custom", "  raid, , duo ,");
  await page.click("#pf-go");
  await held(page, "market_publish");
  assert.equal(await page.textContent("#pf-go"), "Sending…");
  assert.equal(await page.isDisabled("#pf-go"), true);
  await settle(page, "market_publish", 55);
  assert.equal(await toastText(page, "Published"), "Published.");
  await page.waitForSelector("#mk-like");
  assert.deepEqual(await args(page, "market_publish"), [
    {
      id: null,
      channel: "live",
      meta: { name: "  Knight bars ", description: "two\nlines", level_min: null, level_max: 0, vocations: ["knight", "druid"], tags: ["hunt", "raid", "duo"] },
      pick: { parts: ["hotkeys", "characters"], hotkey_sets: ["Main", "Boss"], character: "102" },
    },
  ]);
  assert.deepEqual((await args(page, "market_get")).at(-1), { id: 55 });
  await page.click("#mk-back");
  await page.waitForSelector('[data-mtab="mine"][aria-selected="true"]');

  // Another installation: its own sets, all ticked, and its first character.
  const again = await open({ market_local: { ok: locals }, market_publish: { err: { code: "too_many", detail: "" } } });
  await openPublish(again);
  await again.check('[data-mpart="hotkeys"]');
  await again.uncheck('[data-set="Main"]');
  await again.selectOption("#pf-ch", "test");
  assert.deepEqual(await again.$$eval("[data-set]", (b) => b.map((x) => [x.dataset.set, x.checked])), [["One", true]]);
  assert.equal(await again.inputValue("#pf-char"), "300");
  await again.click("#pf-go");
  await again.waitForFunction(() => $("#pf-err").textContent !== "");
  assert.match(await again.textContent("#pf-err"), /most profiles \(20\)/);
  assert.equal(await again.textContent("#pf-go"), "Publish");
  const [sent] = await args(again, "market_publish");
  assert.deepEqual([sent.channel, sent.pick], ["test", { parts: ["hotkeys"], hotkey_sets: [], character: "300" }]);
});

test("hotkeys from an installation without sets pass the set check and send an empty list", async () => {
  const page = await open({ market_local: { ok: [local("live", { hotkey_sets: [], characters: [] })] } });
  await openPublish(page);
  await page.check('[data-mpart="hotkeys"]');
  assert.equal(await page.locator("[data-set]").count(), 0);
  await page.click("#pf-go");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "market_publish"));
  assert.deepEqual((await args(page, "market_publish"))[0].pick, { parts: ["hotkeys"], hotkey_sets: [], character: null });
});

test("an update starts from the item, and a details edit sends only market_update", async () => {
  const it = S.item(7, { mine: true, level_min: 100, level_max: 300, vocations: ["paladin"], tags: ["pvp", "my own", "boss", "x y"], parts: ["options", "minimap"] });
  // A content update answers the id it was given.
  const page = await open({ market_get: { ok: it }, market_publish: { ok: 1 } });
  await itemPage(page);
  await page.click("#mk-update");
  await page.waitForSelector("#pf-go");
  assert.equal(await page.textContent("#pf-go"), "Save");
  assert.deepEqual(await page.$$eval("[data-mpart]", (b) => b.filter((x) => x.checked).map((x) => x.dataset.mpart)), ["options", "minimap"]);
  assert.deepEqual(
    [await page.inputValue("#pf-name"), await page.inputValue("#pf-desc"), await page.inputValue("#pf-min"), await page.inputValue("#pf-custom")],
    ["Set 7", "Line one\nLine two", "100", "my own, x y"],
  );
  await page.click("#pf-go");
  assert.equal(await toastText(page, "Updated"), "Updated.");
  await page.waitForSelector("#mk-like");
  // The item page of card 1 answered item 7: the form acts on the page's id.
  const [sent] = await args(page, "market_publish");
  assert.equal(sent.id, 1);
  assert.deepEqual(sent.meta, { name: "Set 7", description: "Line one\nLine two", level_min: 100, level_max: 300, vocations: ["paladin"], tags: ["pvp", "boss", "my own", "x y"] });
  assert.deepEqual(sent.pick, { parts: ["options", "minimap"], hotkey_sets: [], character: "101" });

  await page.click("#mk-edit");
  await page.waitForSelector("#pf-go");
  assert.equal(await page.locator("[data-mpart], #pf-ch").count(), 0);
  await page.fill("#pf-min", "");
  await page.click("#pf-go");
  assert.equal(await toastText(page, "Saved"), "Saved.");
  await page.waitForSelector("#mk-like");
  assert.deepEqual(await args(page, "market_update"), [{ id: 1, meta: { ...sent.meta, level_min: null } }]);
  assert.equal((await calls(page, "market_publish")).length, 1);
});

test("a form left before its loads answer draws nothing; a fork lands in the copy's details form", async () => {
  const page = await open({ market_local: HELD("market_local") });
  await page.click('nav .tab[data-view="market"]');
  await page.click("#mk-publish");
  await held(page, "market_local");
  await page.click("#pf-back");
  await page.waitForSelector("#mk-publish");
  await settle(page, "market_local", [local("live")]);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await page.locator("#pf-go").count(), 0);

  const fork = await open({ market_get: `(a) => ({ ok: Object.assign(${JSON.stringify(S.item(7))}, { id: a.id, mine: a.id === 99 }) })` });
  await itemPage(fork);
  await fork.click("#mk-fork");
  await fork.waitForSelector("#pf-go");
  assert.equal(await fork.textContent("#view h1"), "Edit the details");
  await fork.click("#pf-go");
  await fork.waitForSelector("#mk-like");
  assert.deepEqual((await args(fork, "market_update")).map((a) => a.id), [99]);
});

test("what the user set in the form survives a status redraw", async () => {
  const locals = [local("live"), local("test", { hotkey_sets: ["One", "Two"] })];
  const page = await open({ market_local: { ok: locals } });
  await openPublish(page);
  await page.selectOption("#pf-ch", "test");
  await page.check('[data-mpart="hotkeys"]');
  await page.uncheck('[data-set="Two"]');
  await page.check('[data-tg="war"]');
  await page.fill("#pf-desc", "half a sen");
  await page.fill("#pf-name", "Typing");
  // A new followed profile redraws the market screen with the form.
  const before = (await calls(page, "market_local")).length;
  await emit(page, "status", signedIn({ profile: { id: 2, name: "Other" } }));
  await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "market_local").length > n, before);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  await page.keyboard.type("x");
  assert.deepEqual(
    await page.evaluate(() => ({
      ch: $("#pf-ch").value,
      sets: $$("[data-set]").map((b) => [b.dataset.set, b.checked]),
      shown: !$('[data-sub="hotkeys"]').hidden,
      war: $('[data-tg="war"]').checked,
      desc: $("#pf-desc").value,
      name: $("#pf-name").value,
      focus: document.activeElement.id,
    })),
    { ch: "test", sets: [["One", true], ["Two", false]], shown: true, war: true, desc: "half a sen", name: "Typingx", focus: "pf-name" },
  );
  assert.deepEqual(page.errors, []);
});

test("hostile texts in the item, the sets and the characters stay text", async () => {
  for (const bad of HOSTILE) {
    const it = S.item(1, { name: bad, description: bad, tags: ["hunt", bad], mine: true });
    const locals = [local("live", { version: bad, hotkey_sets: [bad, "Main"], characters: [{ channel: "live", id: "101", nickname: bad }] }), local("test")];
    const page = await open({ market_get: { ok: it }, market_local: { ok: locals } });
    await itemPage(page);
    await page.click("#mk-apply");
    await page.waitForSelector("#ap-go");
    assert.equal(await page.textContent(".card.apply h2"), `Use “${bad}”`);
    assert.equal(await page.textContent("#ap-chars .name"), bad);
    assert.equal(await page.textContent("#ap-ch option"), `Orvel ${bad}`);
    await page.check("#ap-chars [data-char]");
    await page.click("#ap-cancel");
    await page.click("#mk-update");
    await page.waitForSelector("#pf-go");
    assert.equal(await page.inputValue("#pf-name"), bad);
    assert.equal(await page.inputValue("#pf-desc"), bad);
    assert.equal(await page.inputValue("#pf-custom"), bad);
    await page.check('[data-mpart="hotkeys"]');
    await page.uncheck('[data-set="Main"]');
    await page.click("#pf-go");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "market_publish"));
    const [sent] = await args(page, "market_publish");
    assert.deepEqual([sent.meta.name, sent.meta.tags, sent.pick.hotkey_sets], [bad, ["hunt", bad], [bad]]);
    assert.equal(
      await page.evaluate(() => window.__pwned === undefined && $$("script, #view img:not(.part), #modal img").length === 2),
      true,
      "only the page's two scripts",
    );
  }
});

test("the form and the dialog in both themes and widths: what they hold, within the window", async () => {
  const locals = [local("live"), local("test")];
  for (const scheme of ["dark", "light"]) {
    for (const [wide, width] of [["wide", 940], ["narrow", 480]]) {
      const page = await open({ market_local: { ok: locals } }, { page: { colorScheme: scheme, viewport: { width, height: 900 } } });
      await openPublish(page);
      await page.check('[data-mpart="hotkeys"]');
      await page.check('[data-mpart="characters"]');
      await page.check('[data-voc="knight"]');
      await page.check('[data-tg="hunt"]');
      await page.fill("#pf-name", "Knight bars");
      // The screen scrolls inside main: a window as tall as the form shows all of it.
      const tall = await page.evaluate(() => {
        $("main").scrollTop = 0;
        return $("main").scrollHeight;
      });
      await page.setViewportSize({ width, height: Math.max(900, tall + 40) });
      assert.deepEqual(
        await page.evaluate(() => ({
          installs: $$("#pf-ch option").length,
          parts: $$("[data-mpart]:checked").map((b) => b.dataset.mpart),
          subs: $$("[data-sub]").map((d) => d.hidden),
          sets: $$("[data-set]").length,
          character: !!$("#pf-char"),
          wider: $("main").scrollWidth > $("main").clientWidth,
        })),
        { installs: 2, parts: ["hotkeys", "characters"], subs: [false, false], sets: 3, character: true, wider: false },
        `${scheme} ${wide}`,
      );
      await page.screenshot({ path: artifact(`screen-market-publish-${scheme}-${wide}.png`) });
      await page.setViewportSize({ width, height: 900 });
      await page.click("#pf-back");
      await page.waitForSelector('[data-open="1"]');
      await page.click('[data-open="1"]');
      await page.waitForSelector("#mk-apply");
      await page.click("#mk-apply");
      await page.waitForSelector("#ap-go");
      await page.check("#ap-chars [data-char]");
      // The dialog fits the window and scrolls inside itself when it must.
      assert.deepEqual(
        await page.evaluate(() => {
          const r = $("#modal .card.apply").getBoundingClientRect();
          return { inside: r.left >= 0 && r.right <= innerWidth && r.top >= 0 && r.bottom <= innerHeight, installs: $$("#ap-ch option").length, ticked: $$("#ap-chars :checked").length };
        }),
        { inside: true, installs: 2, ticked: 1 },
        `${scheme} ${wide}`,
      );
      await page.screenshot({ path: artifact(`screen-market-apply-${scheme}-${wide}.png`) });
    }
  }
});
