// The market's whole round on the real native side: an item published from
// the client folder, found by search, liked and attached; home offers it and
// applies it to a character through the dialog; a link of the program's
// scheme opens it; its copy is made, edited and deleted after the question.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const { toastIs, answerAsk, optionsText, hotkeySet, withHost, signedUp } = require("./real_story");

const OPTIONS = optionsText({ hotkeyOptions: { currentHotkeySetName: "Main", hotkeySets: { Main: hotkeySet() } } });
const HOTBAR = Buffer.from('{"slots":[4,5]}');

test("published, found, liked, attached, applied from home, opened by a link, copied and deleted", () =>
  withHost(async (host) => {
    await host.writeClientFile("conf/clientoptions.json", OPTIONS);
    await host.writeClientFile("characterdata/12/hotbar.json", HOTBAR);
    await host.writeClientFile("characterdata/13/other.json", "{}");
    const page = await host.open();
    await signedUp(page, "ana");

    await page.click('nav .tab[data-view="market"]');
    await page.click("#mk-publish");
    await page.waitForSelector("#pf-go");
    await page.check('[data-mpart="hotkeys"]');
    await page.check('[data-mpart="characters"]');
    await page.selectOption("#pf-char", "12");
    await page.fill("#pf-name", "Sorcerer runes");
    await page.check('[data-voc="sorcerer"]');
    await page.click("#pf-go");
    await page.waitForSelector("#mk-like");
    const id = (await calls(page, "market_publish")).at(-1).reply.ok;
    assert.ok(Number.isInteger(id), JSON.stringify(id));

    // Found by a search on the explore tab.
    await page.click("#mk-back");
    await page.click('[data-mtab="explore"]');
    await page.fill("#mk-q", "runes");
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "market_search" && c.args.query.q === "runes" && c.answered));
    await page.waitForSelector(`#mk-list [data-open="${id}"]`);
    assert.deepEqual(await page.$$eval("#mk-list h3", (h) => h.map((x) => x.textContent)), ["Sorcerer runes"]);
    await page.click(`#mk-list [data-open="${id}"]`);
    await page.waitForSelector("#mk-like:not(.on)");
    await page.click("#mk-like");
    await page.waitForSelector("#mk-like.on");
    assert.match(await page.textContent("#mk-like"), /1/);
    await page.click("#mk-attach");
    await toastIs(page, "Added to your account.");
    await page.waitForFunction(() => $("#mk-attach") && $("#mk-attach").textContent === "Remove from my account");

    // Home offers the attached item until it is applied here.
    await page.click('nav .tab[data-view="home"]');
    await page.waitForSelector(`[data-apply-home="${id}"]`);
    await page.click(`[data-apply-home="${id}"]`);
    await page.waitForSelector("#ap-go");
    assert.deepEqual(await page.$$eval("#ap-chars [data-char]", (b) => b.map((x) => x.dataset.char)), ["12", "13"]);
    await page.check('[data-char="13"]');
    await page.click("#ap-go");
    await toastIs(page, "Profile applied (");
    await page.waitForFunction(() => $("#mk-home") && $("#mk-home").innerHTML === "");
    assert.deepEqual(await host.readClientFile("characterdata/13/hotbar.json"), HOTBAR);
    assert.deepEqual(await host.readClientFile("characterdata/13/other.json"), Buffer.from("{}"));

    // A link of the program's scheme opens the item, whatever screen is shown.
    await host.link(`orvelbackup://market/${id}`);
    await page.waitForFunction((id) => state.view === "market" && state.market.detail === id && $("#mk-fork"), id);
    assert.equal(await page.textContent("#view h1"), "Sorcerer runes");

    // The copy opens in its details form; saved, it names where it came from.
    await page.click("#mk-fork");
    await page.waitForSelector("#pf-go");
    assert.equal(await page.textContent("#view h1"), "Edit the details");
    await page.fill("#pf-name", "My runes");
    await page.click("#pf-go");
    await toastIs(page, "Saved.");
    await page.waitForSelector("#mk-delete");
    assert.equal(await page.textContent("#view h1"), "My runes");
    assert.equal(await page.textContent("[data-open-id]"), "Sorcerer runes");
    const copy = await page.evaluate(() => state.market.detail);
    assert.notEqual(copy, id);

    await page.click("#mk-delete");
    assert.equal(await answerAsk(page, false), "Delete “My runes” from the marketplace? People who already used it keep what they applied.");
    assert.equal((await calls(page, "market_delete")).length, 0);
    await page.click("#mk-delete");
    await answerAsk(page, true);
    await toastIs(page, "Deleted from the marketplace.");
    await page.waitForSelector('[data-mtab="mine"][aria-selected="true"]');
    await page.waitForSelector("#mk-body .mgrid");
    assert.deepEqual(await page.$$eval("[data-edit]", (b) => b.map((x) => Number(x.dataset.edit))), [id]);
    assert.deepEqual(page.errors, []);
  }));
