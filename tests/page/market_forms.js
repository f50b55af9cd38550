// The market's publish form and apply dialog against the screen stand-in:
// the installations market_local describes, the answers of the commands they
// send, and the steps that reach them.
"use strict";
const test = require("node:test");
const { openBrowser, calls } = require("./harness");
const { signedIn } = require("./fixtures");
const S = require("./screen_standin");

function local(channel, over = {}) {
  return {
    channel,
    version: channel === "live" ? "1.2.0" : null,
    hotkey_sets: ["Main", "PvP", "Boss"],
    characters: [
      { channel, id: "101", nickname: "Ana Knight" },
      { channel, id: "102", nickname: null },
    ],
    ...over,
  };
}

const answers = (over = {}) => ({
  ...S.screenAnswers(),
  market_local: { ok: [local("live")] },
  market_apply: { ok: { files: 3, name: "Set 7" } },
  market_publish: { ok: 55 },
  market_update: { ok: { id: 7 } },
  ...over,
});

// One browser for the test file; open() gives a signed-in page with these answers.
function marketBrowser() {
  let browser;
  test.before(async () => {
    browser = await openBrowser();
  });
  test.after(async () => {
    await browser.close();
  });
  return (over = {}, more = {}) => browser.open({ status: signedIn(more.status), answers: answers(over), ...more.page });
}

const args = async (page, name) => (await calls(page, name)).map((c) => c.args);
// Waits for a toast that begins with the given text and answers its whole
// text; the toast keeps its text after it hides, so a slow poll still finds it.
const toastText = (page, start) =>
  page
    .waitForFunction((s) => $("#toast").textContent.startsWith(s), start)
    .then(() => page.textContent("#toast"));
const HELD = (name) => `(args) => new Promise((resolve) => {
  window.__held = window.__held || {};
  (window.__held[${JSON.stringify(name)}] = window.__held[${JSON.stringify(name)}] || []).push({ args, ok: (v) => resolve({ ok: v }) });
})`;
const settle = (page, name, v) => page.evaluate(([n, v]) => window.__held[n].shift().ok(v), [name, v]);
const held = (page, name) => page.waitForFunction((n) => ((window.__held || {})[n] || []).length > 0, name);

async function itemPage(page) {
  await page.click('nav .tab[data-view="market"]');
  await page.click('[data-open="1"]');
  await page.waitForSelector("#mk-apply");
}

async function openDialog(page) {
  await itemPage(page);
  await page.click("#mk-apply");
  await page.waitForSelector("#modal:not([hidden]) .card.apply");
}

async function openPublish(page) {
  await page.click('nav .tab[data-view="market"]');
  await page.click("#mk-publish");
  await page.waitForSelector("#pf-go");
}

module.exports = { local, marketBrowser, args, toastText, HELD, settle, held, itemPage, openDialog, openPublish };
