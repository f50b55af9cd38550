// Market browsing against the screen stand-in: search with filters and paging,
// stale answers, the cards, the mine tab, the item page and its actions, links.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, artifact, calls, emit } = require("./harness");
const { signedIn, HOSTILE } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const open = async (over = {}, more = {}) => {
  const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), ...over }, ...more });
  await page.click('nav .tab[data-view="market"]');
  await page.waitForSelector("#mk-list .card", { state: "attached" });
  return page;
};
const queries = async (page) => (await calls(page, "market_search")).map((c) => c.args.query);
const HELD = `(args) => new Promise((resolve) => { (window.__held = window.__held || []).push({ args, ok: (v) => resolve({ ok: v }) }); })`;
const settle = (page, i, v) => page.evaluate(([i, v]) => window.__held[i].ok(v), [i, v]);
const tick = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 20)));

test("cards: parts, stats, level texts and chips cut at four", async () => {
  const items = [
    S.card(1, { vocations: ["knight", "druid", "<b>x</b>"], tags: ["hunt", "my tag", "pvp"], level_min: 0, level_max: 300 }),
    S.card(2, { vocations: ["monk"], tags: ["boss", "solo", "war"], level_min: 100, level_max: 200, liked: true }),
    S.card(3, { vocations: [], tags: [], level_min: 50 }),
  ];
  const page = await open({ market_search: { ok: { items, page: 1, per_page: 20, total: 3 } } });
  const cards = await page.$$eval("#mk-list .mcard", (els) =>
    els.map((e) => [e.querySelector(".small").textContent, Array.from(e.querySelectorAll(".chip")).map((c) => c.textContent), e.querySelectorAll("img.part").length]),
  );
  assert.deepEqual(cards, [
    ["by bo · Up to level 300", ["Knight", "Druid", "<b>x</b>", "Hunt", "+2"], 2],
    ["by bo · Level 100 to 200", ["Monk", "Boss", "Solo", "War"], 2],
    ["by bo · Level 50+", [], 2],
  ]);
  assert.equal(await page.locator("#mk-list .mcard").nth(1).locator(".liked").count(), 1);
  assert.deepEqual(await page.$$eval("#mk-tags .chip", (b) => b.map((x) => x.textContent)), ["Hunt", "PvP", "my own tag"]);
});

const PAGES = `(a) => {
  const per = 20, total = 45, p = Number(a.query.page), first = (p - 1) * per + 1;
  const n = Math.max(0, Math.min(per, total - first + 1));
  const items = Array.from({ length: n }, (_, i) => ({ id: first + i, name: "Set " + (first + i), author: "bo", parts: [], likes: 0, downloads: 0, liked: false, vocations: [], tags: [] }));
  return { ok: { items, page: p, per_page: per, total } };
}`;

test("more pages append until the total; a filter or a tag starts again from page 1", async () => {
  const page = await open({ market_search: PAGES }, { clock: new Date("2026-03-01T12:00:00Z") });
  await page.clock.pauseAt(new Date("2026-03-01T12:00:10Z"));
  assert.deepEqual((await queries(page))[0], { q: "", vocation: "", level: "", sort: "popular", tag: "", page: "1" });
  for (const n of [40, 45]) {
    await page.click("#mk-more-btn");
    await page.waitForFunction((n) => $$("#mk-list .mcard").length === n, n);
  }
  assert.equal(await page.locator("#mk-more-btn").count(), 0);
  assert.deepEqual((await queries(page)).map((q) => q.page), ["1", "2", "3"]);

  await page.selectOption("#mk-sort", "new");
  await page.waitForFunction(() => $$("#mk-list .mcard").length === 20);
  assert.deepEqual((await queries(page)).at(-1), { q: "", vocation: "", level: "", sort: "new", tag: "", page: "1" });
  await page.click("#mk-more-btn");
  await page.waitForFunction(() => $$("#mk-list .mcard").length === 40);
  // Typing sends one search 350 ms after the last key, from page 1.
  const before = (await queries(page)).length;
  await page.type("#mk-q", "  pal ");
  await page.fill("#mk-level", "120");
  await page.selectOption("#mk-voc", "paladin");
  await page.clock.runFor(400);
  await page.waitForFunction((n) => window.__calls.filter((c) => c.name === "market_search").length >= n, before + 1);
  const after = (await queries(page)).slice(before);
  assert.deepEqual(after.at(-1), { q: "pal", vocation: "paladin", level: "120", sort: "new", tag: "", page: "1" });
  await page.click('#mk-tags [data-tag="pvp"]');
  await page.waitForFunction(() => $("#mk-tags .chip.on"));
  assert.deepEqual((await queries(page)).at(-1), { q: "pal", vocation: "paladin", level: "120", sort: "new", tag: "pvp", page: "1" });
  // The clock belongs to the whole browser context: later pages need it running.
  await page.clock.resume();
});

test("a stale search answer never replaces a newer one", async () => {
  const page = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), market_search: HELD } });
  await page.click('nav .tab[data-view="market"]');
  await page.waitForFunction(() => window.__held && window.__held.length === 1, null, { timeout: 5000 });
  await page.selectOption("#mk-sort", "likes", { timeout: 5000 });
  await page.waitForFunction(() => window.__held.length === 2, null, { timeout: 5000 });
  await settle(page, 1, { items: [S.card(2, { name: "newer" })], page: 1, per_page: 20, total: 1 });
  await page.waitForSelector('[data-open="2"]');
  await settle(page, 0, { items: [S.card(1, { name: "older" })], page: 1, per_page: 20, total: 1 });
  await tick(page);
  assert.deepEqual(await page.$$eval("#mk-list h3", (h) => h.map((x) => x.textContent)), ["newer"]);
});

test("a late mine answer never draws over the explore tab", async () => {
  const page = await open({ market_mine: HELD });
  // Home may have asked for the list already; the tab's own request is the next one.
  const before = await page.evaluate(() => (window.__held || []).length);
  await page.click('[data-mtab="mine"]');
  await page.waitForFunction((n) => window.__held && window.__held.length === n + 1, before, { timeout: 5000 });
  await page.click('[data-mtab="explore"]');
  await page.waitForSelector("#mk-q");
  await settle(page, before, S.mine({ attached: [S.card(7)] }));
  await tick(page);
  assert.equal(await page.locator("#mk-q").count(), 1);
  assert.equal(await page.locator('#mk-body [data-apply="7"]').count(), 0);
});

test("the mine tab marks what was applied here; cards open their item, buttons inside do not", async () => {
  const mine = S.mine({
    attached: [S.card(7, { content_at: 1200 }), S.card(8, { content_at: 1000 })],
    published: [S.card(9, { hidden: true })],
    applied: { 7: 1000, 8: 1000 },
  });
  const page = await open({ market_mine: { ok: mine } });
  await page.click('[data-mtab="mine"]');
  await page.waitForSelector("#mk-body .mgrid");
  assert.equal(await page.locator('[data-open="8"] .ok').count(), 1);
  assert.equal(await page.locator('[data-open="7"] .ok').count(), 0);
  assert.equal(await page.locator('[data-open="9"] .error').count(), 1);
  await page.focus('[data-open="9"]');
  await page.keyboard.press("Enter");
  await page.waitForSelector("#mk-back");
  assert.deepEqual((await calls(page, "market_get")).map((c) => c.args), [{ id: 9 }]);
});

test("the item page: contents, like, attach, fork, site, based-on, delete asking first", async () => {
  const it = S.item(7, { mine: true, forked_from: 3, forked_name: null, liked: true, attached: true });
  const page = await open({ market_get: { ok: it } });
  await page.click('[data-open="1"]');
  await page.waitForSelector("#mk-like");
  assert.match(await page.textContent("#view"), /Main, PvP/);
  assert.match(await page.textContent("#view"), /Line one/);
  assert.equal(await page.locator(".card.desc br").count(), 1);
  assert.equal(await page.locator('#view > .chips .chip').count(), 2);
  await page.click("#mk-like");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "market_like"));
  assert.deepEqual((await calls(page, "market_like")).map((c) => c.args), [{ id: 1, on: false }]);
  await page.waitForSelector("#mk-attach:not([disabled])");
  await page.click("#mk-attach");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "market_attach"));
  assert.deepEqual((await calls(page, "market_attach")).map((c) => c.args), [{ id: 1, on: false }]);
  await page.waitForSelector("#mk-site");
  await page.click("#mk-site");
  assert.deepEqual(await page.evaluate(() => window.__opened), ["https://orvelbackup.com/market/1"]);
  await page.click("#mk-delete");
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  await page.click('#modal [data-a="0"]');
  assert.equal((await calls(page, "market_delete")).length, 0);
  await page.click("[data-open-id]");
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "market_get").at(-1).args.id === 3);
  await page.waitForSelector("#mk-delete");
  await page.click("#mk-delete");
  await page.click('#modal [data-a="1"]');
  await page.waitForSelector('[data-mtab="mine"][aria-selected="true"]');
  assert.deepEqual((await calls(page, "market_delete")).map((c) => c.args), [{ id: 3 }]);

  const forking = await open({ market_get: { ok: S.item(7) } });
  await forking.click('[data-open="2"]');
  await forking.click("#mk-fork");
  await forking.waitForFunction(() => window.__calls.some((c) => c.name === "market_get" && c.args.id === 99));
});

test("a link opens its item once signed in with a profile; an item answer after leaving draws nothing", async () => {
  const page = await browser.open({ status: { ...signedIn(), signed_in: false }, answers: { ...S.screenAnswers(), take_link: { ok: "market/42x" } } });
  await emit(page, "status", signedIn({ needs_profile: true, profile: null }));
  assert.equal((await calls(page, "market_get")).length, 0);
  await emit(page, "status", signedIn());
  await page.waitForSelector("#mk-back");
  const asked = (await calls(page, "market_get")).map((c) => c.args);
  assert.ok(asked.length > 0 && asked.every((a) => a.id === 42));
  // Later statuses do not open it again.
  await emit(page, "status", signedIn({ working: true }));
  assert.equal((await calls(page, "market_get")).length, asked.length);

  const slow = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), market_get: `(a) => new Promise((r) => { window.__get = () => r({ ok: ${JSON.stringify(S.item(5))} }); })` } });
  await slow.click('nav .tab[data-view="market"]');
  await slow.waitForSelector("[data-open]");
  await slow.click('[data-open="1"]');
  await slow.click("#mk-back");
  await slow.waitForSelector("#mk-list");
  await slow.evaluate(() => window.__get());
  await tick(slow);
  assert.equal(await slow.locator("#mk-like").count(), 0);
});

test("hostile market texts stay text, and screenshots", async () => {
  for (const bad of HOSTILE) {
    const page = await open({
      market_search: { ok: { items: [S.card(1, { name: bad, author: bad, vocations: [bad], tags: [bad] })], page: 1, per_page: 20, total: 1 } },
      market_tags: { ok: [bad] },
      market_get: { ok: S.item(1, { name: bad, author: bad, description: bad, forked_from: 2, forked_name: bad, summary: { hotkey_sets: [bad] } }) },
    });
    await page.waitForSelector("#mk-tags .chip");
    await page.click('[data-open="1"]');
    await page.waitForSelector("#mk-like");
    assert.equal(await page.textContent("#view h1"), bad);
    assert.equal(await page.evaluate(() => window.__pwned === undefined && $$("#view script").length === 0 && $$("#view img:not(.part)").length === 0), true);
  }
  for (const scheme of ["dark", "light"]) {
    for (const [wide, width] of [["wide", 940], ["narrow", 480]]) {
      const page = await open({ market_search: { ok: S.searchPage(1, 30) } }, { colorScheme: scheme, viewport: { width, height: 900 } });
      await page.waitForSelector("#mk-tags .chip");
      await page.screenshot({ path: artifact(`screen-market-${scheme}-${wide}.png`), fullPage: true });
      await page.click('[data-open="3"]');
      await page.waitForSelector("#mk-like");
      await page.screenshot({ path: artifact(`screen-market-item-${scheme}-${wide}.png`), fullPage: true });
    }
  }
});
