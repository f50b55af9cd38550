// A walk over every screen of the page against the screen stand-in, signed in
// and signed out, with each kind of dialog: the accessibility check and the
// layout checks visit the same screens.
"use strict";
const { emit } = require("./harness");
const { install, signedIn } = require("./fixtures");
const S = require("./screen_standin");

// A status and answers that fill every screen: two installations, one asking
// for a choice, an upload under way, a newer release.
const STATUS = {
  installs: [
    install("live", {
      last: { outcome: "pulled", version: 4, from: "Laptop" },
      shots: { sent: 3, rejected: { "notes.txt": 1 }, full: false, off: false, later: false, skipped: 1 },
    }),
    install("test", { needs_choice: { outcome: "needs_choice", version: 3, created_at: 1769990000 }, shots: null }),
  ],
  activity: { what: "files", done: 2, total: 5, bytes: 3 * 1048576 },
};
const LOCALS = [
  { channel: "live", version: "1.2.0", characters: [{ id: "101", nickname: "Ana Knight" }, { id: "102", nickname: null }], hotkey_sets: ["Main", "PvP"] },
  { channel: "test", version: "1.3.0", characters: [], hotkey_sets: [] },
];
const lines = ["Hotkey set “Main”: F1 now casts a spell", "Ana Knight: the battle list shows players", "a", "b", "c", "d"];
const ANSWERS = {
  ...S.screenAnswers(),
  cloud_summary: { ok: [S.summary("live"), S.summary("test")] },
  update_check: { ok: { version: "0.2.0", notes: null } },
  // The last two were saved by one computer within one minute.
  history: {
    ok: [
      S.version(1, { current: true, lines }),
      S.version(2, { reason: "first" }),
      S.version(3, { pinned: true, device_name: null }),
      S.version(4, { created_at: S.version(3).created_at + 25, device_name: null }),
    ],
  },
  choice: { ok: S.choice(["hotkeys", "options", "characters", "screenshots"]) },
  shots_overview: { ok: S.shotsOverview({ filter: { skip_events: ["DeathPvE"], skip_characters: [] } }) },
  market_mine: { ok: S.mine({ published: [S.card(5, { hidden: true })] }) },
  market_get: { ok: S.item(7, { mine: true, forked_from: 3, forked_name: "Base set" }) },
  market_local: { ok: LOCALS },
};

function openSignedIn(browser, options = {}) {
  return browser.open({ status: signedIn({ ...STATUS, ...(options.status || {}) }), answers: ANSWERS, ...options.more });
}

const tab = async (page, view, ready) => {
  await page.click(`nav .tab[data-view="${view}"]`);
  await page.waitForSelector(ready, { state: "attached" });
};

// Every signed-in screen and dialog, in turn: visit(name) runs on each.
async function tourSignedIn(page, visit) {
  await page.waitForSelector("#cloud .line", { state: "attached" });
  await page.waitForSelector("#mk-home .card", { state: "attached" });
  await visit("home");
  await tab(page, "history", ".version");
  await page.click("#view .info");
  await visit("history");
  await page.click("#undo");
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  await visit("dialog-question");
  await page.keyboard.press("Escape");
  await tab(page, "profiles", "[data-profile]");
  await visit("profiles");
  await tab(page, "choice", "#shots-pick .opt");
  await page.click("#parts .opt .info");
  await visit("choice");
  await tab(page, "space", ".way");
  await page.fill("#v-name", "Bo Druid");
  await page.click("#v-get");
  await page.waitForSelector("#v-check");
  await visit("space");
  await tab(page, "account", "#logout");
  await visit("account");
  await tab(page, "market", "#mk-list .mcard");
  await page.waitForSelector("#mk-tags .chip", { state: "attached" });
  await visit("market");
  await page.click('[data-mtab="mine"]');
  await page.waitForSelector("[data-apply]");
  await visit("market-mine");
  await page.click("[data-apply]");
  await page.waitForSelector("#ap-go");
  await visit("dialog-apply");
  await page.keyboard.press("Escape");
  await page.click('[data-mtab="explore"]');
  await page.waitForSelector('#mk-list [data-open="1"]');
  await page.click('#mk-list [data-open="1"]');
  await page.waitForSelector("#mk-delete");
  await visit("market-item");
  await page.click("#mk-update");
  await page.waitForSelector("#pf-go");
  await page.check('[data-mpart="hotkeys"]');
  await page.check('[data-mpart="characters"]');
  await visit("market-publish");
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-tray");
  await visit("dialog-close");
  await page.keyboard.press("Escape");
}

// The profile choice of a computer new to the account.
async function tourChoice(browser, options, visit) {
  const page = await openSignedIn(browser, { ...options, status: { needs_profile: true, profile: null } });
  await page.waitForSelector("#pf-name");
  await visit(page, "profile-choice");
  return page;
}

// The sign-in box: its three tabs, and the second step of the forgot tab.
async function tourSignedOut(browser, options, visit) {
  const page = await browser.open({ status: { signed_out: true }, answers: { forgot_password: { ok: null } }, ...options.more });
  await page.waitForSelector("#auth form");
  await visit(page, "sign-in");
  await page.click('[data-auth="register"]');
  await visit(page, "register");
  await page.click('[data-auth="forgot"]');
  await page.fill('input[name="login"]', "ana");
  await page.click("#auth button[type=submit]");
  await page.waitForSelector('input[name="code"]');
  await visit(page, "forgot");
  return page;
}

module.exports = { openSignedIn, tourSignedIn, tourChoice, tourSignedOut };
