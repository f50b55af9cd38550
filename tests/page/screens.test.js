// The home, history, profiles and what-to-back-up screens against the screen
// stand-in: what each draws, the commands and arguments its actions send, the
// questions asked before settings are replaced or data deleted, answers that
// arrive late or out of order, and hostile texts.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, emit, calls } = require("./harness");
const { install, signedIn, HOSTILE } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const open = (over = {}, opts = {}) =>
  browser.open({ status: signedIn(opts.status), answers: { ...S.screenAnswers(), ...over }, ...opts.more });
const args = async (page, name) => (await calls(page, name)).map((c) => c.args);
const answerAsk = async (page, yes) => {
  await page.waitForSelector("#modal:not([hidden]) [data-a]");
  const question = await page.textContent("#modal p");
  await page.click(`#modal [data-a="${yes ? 1 : 0}"]`);
  return question;
};
const goTo = async (page, view, ready) => {
  await page.click(`nav .tab[data-view="${view}"]`);
  if (ready) await page.waitForSelector(ready, { state: "attached" });
};
// Promises the test settles by hand: window.__held[name] holds {args, ok}.
const HELD = (name) => `(args) => new Promise((resolve) => {
  (window.__held = window.__held || {});
  (window.__held[${JSON.stringify(name)}] = window.__held[${JSON.stringify(name)}] || []).push({ args, ok: (v) => resolve({ ok: v }) });
})`;
const settle = (page, name, i, value) => page.evaluate(([n, i, v]) => window.__held[n][i].ok(v), [name, i, value]);
const held = (page, name) => page.evaluate((n) => ((window.__held || {})[n] || []).length, name);

test("home draws each installation, the choice cards first, the cloud box and the pending attached items", async () => {
  const nc = { outcome: "needs_choice", version: 3, created_at: 1769990000 };
  const status = {
    installs: [
      install("live", { last: { outcome: "pulled", version: 2, from: "Laptop" }, shots: { sent: 2, rejected: {}, full: false, off: false, later: false, skipped: 0 } }),
      install("test", { version: null, needs_choice: nc, error: { code: "local", detail: "x" } }),
    ],
  };
  const page = await open({ cloud_summary: { ok: [S.summary("live"), S.summary("test", { character_folders: 1, options: { files: 1, size: 10 } })] } }, { status });
  await page.waitForSelector("#cloud .line");
  await page.waitForSelector("#mk-home .card");
  const cards = await page.$$eval("#view > .card", (els) => els.map((e) => e.getAttribute("data-choice-card") || e.getAttribute("data-install") || e.id || e.className));
  assert.deepEqual(cards, ["card hero", "test", "live", "test", "cloud"]);
  assert.match(await page.textContent("[data-choice-card=test]"), /on another computer/);
  assert.match(await page.textContent("[data-install=live]"), /Brought the settings from Laptop/);
  assert.equal(await page.locator("[data-install=live] [data-go=space]").count(), 0);
  assert.equal(await page.locator("[data-install=test] [data-go=space]").count(), 1);
  // A run that failed says so on its card, not what an earlier run did.
  assert.equal(await page.textContent("[data-install=test] p"), "The last backup did not finish.");
  assert.equal(await page.locator("[data-install=test] .error").count(), 1);
  const cloud = await page.textContent("#cloud");
  assert.match(cloud, /Data of 1 character/);
  assert.match(cloud, /Data of 2 characters/);
  assert.equal(await page.locator("#cloud h3").count(), 2);
  // Item 7 is newer than any applied copy; item 8 was applied at its content time.
  assert.deepEqual(await page.$$eval("#mk-home b", (b) => b.map((x) => x.textContent)), ["Knight bars"]);

  // A network error shows only in the hero and the pill.
  await emit(page, "status", signedIn({ installs: [install("live", { error: { code: "network", detail: "" } })] }));
  assert.equal(await page.locator("[data-install=live] .error").count(), 0);
  assert.equal(await page.textContent(".hero h1"), "Offline");
  // A version refused for its number of files says both numbers, as the page writes them.
  await emit(page, "status", signedIn({ installs: [install("live", { error: { code: "too_many_files", detail: "70000/64480" } })] }));
  assert.equal(
    await page.textContent("[data-install=live] .error"),
    "This version would hold 70,000 files, and at most 64,480 fit in one. It was not saved: choose less under What to back up.",
  );
  assert.deepEqual(page.errors, []);
});

test("home actions: save now, pause with the opposite value, and choosing a side asks before bringing the cloud", async () => {
  const nc = { outcome: "needs_choice", version: 3, created_at: 1769990000 };
  const page = await open({}, { status: { paused: true, installs: [install("live", { needs_choice: nc })] } });
  assert.equal(await page.isDisabled("#save-now"), true);
  assert.equal(await page.textContent("#pause"), "Resume");
  await page.click("#pause");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "set_paused"));
  assert.deepEqual(await args(page, "set_paused"), [{ paused: false }]);

  await page.click('[data-choose=live][data-cloud="1"]');
  await answerAsk(page, false);
  assert.deepEqual(await args(page, "choose"), []);
  await page.click('[data-choose=live][data-cloud="1"]');
  assert.match(await answerAsk(page, true), /cloud/);
  await page.click('[data-choose=live][data-cloud="0"]');
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "choose").length === 2);
  assert.deepEqual(await args(page, "choose"), [
    { channel: "live", cloud: true },
    { channel: "live", cloud: false },
  ]);

  const failing = await open({ choose: { err: { code: "no_client", detail: "" } } }, { status: { installs: [install("live", { needs_choice: nc })] } });
  await failing.click('[data-choose=live][data-cloud="0"]');
  await failing.waitForFunction(() => $("[data-choice-card] .error").textContent !== "");
  await failing.click("#save-now");
  assert.equal((await args(failing, "save_now")).length, 1);
});

test("home keeps the cloud numbers of the followed profile only and asks nothing while a sync runs", async () => {
  const page = await open({ cloud_summary: `(a) => ({ ok: [{ ...${JSON.stringify(S.summary("live"))}, character_folders: window.__calls.filter((c) => c.name === "cloud_summary").length }] })` });
  await page.waitForSelector("#cloud .line");
  await emit(page, "status", signedIn({ working: true }));
  await emit(page, "status", signedIn({ working: true, last_run: 1770000100 }));
  assert.equal((await calls(page, "cloud_summary")).length, 1);
  assert.equal((await calls(page, "market_mine")).length, 1);
  // Another profile: nothing cached for it is drawn, so the placeholder stays until it answers.
  await page.evaluate(() => {
    window.__answers.cloud_summary = () => new Promise(() => {});
  });
  await emit(page, "status", signedIn({ working: true, profile: { id: 2, name: "Other" } }));
  assert.equal(await page.textContent("#cloud p"), "…");
  // Numbers that cannot be had (offline since the start) are said to be missing, not awaited.
  await page.evaluate(() => {
    window.__answers.cloud_summary = { err: { code: "network", detail: "" } };
  });
  await emit(page, "status", signedIn({ profile: { id: 3, name: "Third" }, installs: [install("live", { error: { code: "network", detail: "" } })] }));
  await page.waitForFunction(() => $("#cloud p").textContent !== "…");
  assert.equal(await page.textContent("#cloud p"), "This could not be loaded.");
  assert.equal(await page.textContent("#cloud h2"), "In the cloud");
  // With the profile's numbers cached, a failed new ask keeps them.
  await page.evaluate(() => {
    window.__answers.cloud_summary = { ok: [{ character_folders: 1, channel: "live" }] };
  });
  await emit(page, "status", signedIn({ profile: { id: 3, name: "Third" } }));
  await page.waitForSelector("#cloud .line");
  await page.evaluate(() => {
    window.__answers.cloud_summary = { err: { code: "network", detail: "" } };
  });
  await emit(page, "status", signedIn({ profile: { id: 3, name: "Third" }, last_run: 1770000200 }));
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "cloud_summary").length >= 5);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.equal(await page.locator("#cloud .line").count() > 0, true);
  assert.deepEqual(page.errors, []);
});

test("history: pages of 50, unfolding, pin, and go back and undo asking first", async () => {
  const full = Array.from({ length: 50 }, (_, i) => S.version(100 - i));
  full[0].current = true;
  full[1].lines = ["a", "b", "c", "d", "e", "f", "g", "h"];
  full[2] = { ...full[2], reason: "first", lines: ["x"] };
  full[3] = { ...full[3], lines: [], device_name: null, pinned: true };
  const page = await open({ history: `(a) => ({ ok: a.before === null ? ${JSON.stringify(full)} : [${JSON.stringify(S.version(1))}] })` });
  await goTo(page, "history", "#versions .version");
  assert.deepEqual((await args(page, "history"))[0], { channel: "live", before: null, lang: "en" });
  assert.equal(await page.locator("#channel").count(), 0);
  const card = (id) => page.locator(`[data-version="${id}"]`);
  assert.equal(await card(100).locator("[data-back]").count(), 0);
  assert.equal(await card(100).locator(".badge.here").count(), 1);
  assert.equal(await card(99).locator(".changes li").count(), 5);
  assert.equal(await card(99).locator("[data-more]").textContent(), "Show all (3)");
  assert.match(await card(98).textContent(), /The whole set of settings/);
  assert.match(await card(97).textContent(), /No readable changes\..*/);
  assert.match(await card(97).textContent(), /· \?/);
  await card(99).locator("[data-more]").click();
  assert.equal(await card(99).locator(".changes li").count(), 8);
  await page.click("#older");
  await page.waitForSelector('[data-version="1"]');
  assert.equal((await args(page, "history"))[1].before, 51);
  assert.equal(await page.locator("#older").count(), 0);

  await card(97).locator("[data-pin]").click();
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "history").length === 3);
  assert.deepEqual(await args(page, "pin"), [{ id: 97, pinned: false }]);
  assert.equal(await card(99).locator(".changes li").count(), 8, "unfolded stays unfolded after a reload");

  await card(99).locator("[data-back]").click();
  assert.match(await answerAsk(page, false), /Go back to the version from/);
  await page.click("#undo");
  assert.match(await answerAsk(page, false), /Undo the last change/);
  assert.deepEqual([await args(page, "go_back"), await args(page, "undo")], [[], []]);

  await card(99).locator("[data-back]").click();
  await answerAsk(page, true);
  await page.waitForFunction(() => /Done: Orvel is as it was/.test($("#toast").textContent));
  assert.deepEqual(await args(page, "go_back"), [{ channel: "live", version: 99 }]);
  await page.click("#undo");
  await answerAsk(page, true);
  await page.waitForFunction(() => $("#toast").textContent === "Undone: Orvel is back as it was.");
  assert.deepEqual(await args(page, "undo"), [{ channel: "live" }]);
  assert.deepEqual(page.errors, []);
});

test("history: go back while the client runs, nothing to undo, and a failed load", async () => {
  const page = await open({ go_back: { ok: { outcome: "waiting_client" } }, undo: { ok: { undone: false } } });
  await goTo(page, "history", '[data-version="2"] [data-back]');
  await page.click('[data-version="2"] [data-back]');
  await answerAsk(page, true);
  await page.waitForFunction(() => $("#toast").textContent === "Close Orvel first.");
  // Refused where it was asked: the answer raises no notice and leaves the status as it was.
  assert.deepEqual(await page.evaluate(() => [window.__notes, $("#pill-text").textContent]), [[], "All saved"]);
  await page.click("#undo");
  await answerAsk(page, true);
  await page.waitForFunction(() => $("#toast").textContent === "There is nothing to undo.");

  // A history that could not be loaded says so, never "No versions yet.", and offers another try.
  const failing = await open({ history: `(() => { let n = 0; return () => n++ === 0 ? { err: { code: "network", detail: "" } } : { ok: [] }; })()` });
  await goTo(failing, "history", "#versions [data-retry]");
  assert.equal(
    await failing.textContent("#versions"),
    "This could not be loaded.No connection to Orvel Backup. Try again once it is back.Try again",
  );
  assert.equal(await failing.textContent("#toast"), "");
  await failing.click("#versions [data-retry]");
  await failing.waitForFunction(() => $("#versions").textContent === "No versions yet.");
  assert.deepEqual(failing.errors, []);
});

test("history on show lists a version saved or brought meanwhile: the mark moves, the list stays as long and where it was", async () => {
  const saved = (version) => ({ installs: [install("live", { last: { outcome: "saved", version, changes: [], first: false } }), install("test")] });
  const page = await open(
    {
      // The server's list, newest first, in pages of 50; the test adds versions to it.
      history: `(a) => {
        const list = window.__versions;
        const from = a.before === null ? 0 : list.findIndex((v) => v.id === a.before) + 1;
        return { ok: list.slice(from, from + 50) };
      }`,
    },
    { status: saved(160) },
  );
  const add = (id) =>
    page.evaluate(
      ([id, v]) => {
        for (const old of window.__versions) old.current = false;
        window.__versions.unshift({ ...v, id, current: true });
      },
      [id, S.version(0, { created_at: 1770003600 })],
    );
  await page.evaluate((list) => (window.__versions = list), Array.from({ length: 60 }, (_, i) => S.version(160 - i, { current: i === 0 })));
  await goTo(page, "history", '[data-version="160"]');
  await page.click("#older");
  await page.waitForSelector('[data-version="101"]');
  const here = () => page.$$eval("#versions .version", (cards) => cards.filter((c) => c.querySelector(".badge.here")).map((c) => Number(c.dataset.version)));
  const cards = () => page.locator("#versions .version").count();
  // A version well down the list is read at the top of the window.
  const at = (id) => page.evaluate((id) => $(`[data-version="${id}"]`).getBoundingClientRect().top - $("main").getBoundingClientRect().top, id);
  await page.evaluate(() => {
    const main = $("main");
    main.scrollTop += $('[data-version="130"]').getBoundingClientRect().top - main.getBoundingClientRect().top - 40;
  });
  const before = await at(130);
  const asked = (await calls(page, "history")).length;

  // A status that brings no new version asks nothing.
  await emit(page, "status", signedIn({ ...saved(160), working: true }));
  await emit(page, "status", signedIn(saved(160)));
  assert.equal((await calls(page, "history")).length, asked);

  // A version saved while the list is on show: it is listed, the mark moves to it.
  await add(161);
  await emit(page, "status", signedIn(saved(161)));
  await page.waitForSelector('[data-version="161"]', { state: "attached" });
  assert.deepEqual(await here(), [161]);
  assert.equal(await cards(), 61);
  assert.deepEqual((await args(page, "history")).slice(asked).map((a) => a.before), [null, 112]);
  assert.ok(Math.abs((await at(130)) - before) <= 1, "the version read stays where it was");
  assert.notEqual(await page.evaluate(() => $("main").scrollTop), 0);

  // After an undo, the version its files are saved as takes the mark.
  await page.click("#undo");
  await answerAsk(page, true);
  await page.waitForFunction(() => $("#toast").textContent === "Undone: Orvel is back as it was.");
  await add(162);
  await emit(page, "status", signedIn(saved(162)));
  await page.waitForSelector('[data-version="162"]', { state: "attached" });
  assert.deepEqual(await here(), [162]);
  // Another installation's version leaves this list as it is.
  const now = (await calls(page, "history")).length;
  await emit(page, "status", signedIn({ installs: [saved(162).installs[0], install("test", { last: { outcome: "pulled", version: 900, from: "X" } })] }));
  assert.equal((await calls(page, "history")).length, now);
  assert.deepEqual(page.errors, []);
});

test("history drops answers that are not the newest asked for the channel shown", async () => {
  const page = await open({ history: HELD("history") }, { status: { installs: [install("live"), install("test")] } });
  await goTo(page, "history", "#channel");
  await page.selectOption("#channel", "test");
  await page.waitForFunction(() => window.__held.history.length === 2);
  // The test page answers first, then the live page late: the live one is not drawn.
  await settle(page, "history", 1, [S.version(30, { lines: ["test line"] })]);
  await page.waitForSelector('[data-version="30"]');
  await settle(page, "history", 0, [S.version(10, { lines: ["live line"] })]);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  assert.equal(await page.locator('[data-version="10"]').count(), 0);

  // A page turn: the button gives way to a line saying the page loads, so it
  // cannot be asked twice, and the page is appended once.
  const fifty = Array.from({ length: 50 }, (_, i) => S.version(300 - i));
  await page.selectOption("#channel", "test");
  await page.waitForFunction(() => window.__held.history.length === 3);
  await settle(page, "history", 2, fifty);
  await page.waitForSelector("#older");
  await page.click("#older");
  assert.equal(await page.locator("#older").count(), 0);
  assert.equal(await page.textContent("#versions [data-wait]"), "Loading versions…");
  await page.waitForFunction(() => window.__held.history.length === 4);
  await settle(page, "history", 3, [S.version(200)]);
  await page.waitForSelector('[data-version="200"]');
  assert.equal(await page.locator("#versions .version").count(), 51);
  assert.equal(await page.locator("#versions [data-wait]").count(), 0);
  assert.equal(await held(page, "history"), 4);
});

test("profiles: cards, use asks first, rename untrimmed, duplicate, delete asks first, create trims", async () => {
  const list = { profiles: [S.profile(1, "Main"), S.profile(2, "Laptop set", { devices: [], lines: [{ channel: "test", updated_at: 1770000000, device_name: null }] }), S.profile(3, "Bare", { lines: [] })], current: 1 };
  const page = await open({ profiles: { ok: list }, use_profile: { ok: [{ outcome: "waiting_client" }] } });
  await goTo(page, "profiles", "[data-profile]");
  const card = (id) => page.locator(`[data-profile="${id}"]`);
  assert.equal(await card(1).locator(".badge.here").count(), 1);
  assert.equal(await card(1).locator("[data-use], [data-del]").count(), 0);
  assert.equal(await card(2).locator("button").count(), 4);
  assert.match(await card(2).textContent(), /on \? \(test server\)|\? \(/);
  assert.match(await card(2).textContent(), /No computer uses it/);
  assert.match(await card(3).textContent(), /No versions yet/);
  assert.equal(await page.inputValue("#pf-name"), "Desk");

  await card(2).locator("[data-use]").click();
  assert.match(await answerAsk(page, false), /Laptop set/);
  assert.deepEqual(await args(page, "use_profile"), []);
  await card(2).locator("[data-use]").click();
  await answerAsk(page, true);
  await page.waitForFunction(() => /Orvel is open|when Orvel closes|close/i.test($("#toast").textContent));
  assert.deepEqual(await args(page, "use_profile"), [{ id: 2 }]);

  await page.waitForSelector('[data-profile="2"] [data-rename]');
  await card(2).locator("[data-rename]").click();
  await card(2).locator("[data-rename-field]").fill("  New name ");
  assert.equal(await card(2).locator("[data-rename-field]").getAttribute("maxlength"), "40");
  await card(2).locator("[data-save]").click();
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "rename_profile"));
  assert.deepEqual(await args(page, "rename_profile"), [{ id: 2, name: "  New name " }]);

  await page.waitForSelector('[data-profile="1"] [data-dup]');
  await card(1).locator("[data-dup]").click();
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "duplicate_profile"));
  assert.deepEqual(await args(page, "duplicate_profile"), [{ id: 1, name: "Main (copy)" }]);

  await page.waitForSelector('[data-profile="3"] [data-del]');
  await card(3).locator("[data-del]").click();
  assert.match(await answerAsk(page, true), /Delete the profile “Bare”/);
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "delete_profile"));
  assert.deepEqual(await args(page, "delete_profile"), [{ id: 3 }]);

  await page.waitForSelector("#pf-name");
  await page.fill("#pf-name", "   ");
  await page.click("#pf-create");
  await page.fill("#pf-name", "  Raid set  ");
  await page.click("#pf-create");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "new_profile"));
  assert.deepEqual(await args(page, "new_profile"), [{ name: "Raid set" }]);
  assert.deepEqual(page.errors, []);
});

test("the profile choice keeps a new profile's name being typed across status events", async () => {
  const page = await open({ profiles: HELD("profiles") }, { status: { needs_profile: true, profile: null } });
  await page.waitForFunction(() => window.__held && window.__held.profiles.length === 1);
  const list = { profiles: [S.profile(1, "Main")], current: null };
  await settle(page, "profiles", 0, list);
  await page.waitForSelector("#pf-name");
  assert.equal(await page.isDisabled('nav .tab[data-view="history"]'), true);
  await page.fill("#pf-name", "My new pro");
  // Two status events quickly, the second before the first's list is in.
  await emit(page, "status", signedIn({ needs_profile: true, profile: null, working: true }));
  await emit(page, "status", signedIn({ needs_profile: true, profile: null, working: false }));
  await page.waitForFunction(() => window.__held.profiles.length === 3);
  await page.type("#pf-name", "file");
  await settle(page, "profiles", 2, list);
  await settle(page, "profiles", 1, list);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  assert.equal(await page.inputValue("#pf-name"), "My new profile");
  assert.equal(await page.evaluate(() => document.activeElement && document.activeElement.id), "pf-name");

  await page.click("[data-use]");
  await answerAsk(page, true);
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "use_profile"));
  assert.deepEqual(await args(page, "use_profile"), [{ id: 1 }]);
});

// The window hidden to the tray and shown again.
const showAgain = (page) =>
  page.evaluate(() => {
    for (const shown of ["hidden", "visible"]) {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => shown });
      document.dispatchEvent(new Event("visibilitychange"));
    }
  });

test("a list of profiles on show is asked again whenever the window is shown again", async () => {
  const page = await open();
  await goTo(page, "profiles", '[data-profile="2"]');
  assert.match(await page.textContent('[data-profile="2"]'), /No computer uses it/);
  // Meanwhile another computer follows the second profile and saves to it.
  const now = S.profile(2, "Laptop set", { devices: [{ name: "Laptop" }], lines: [{ channel: "live", updated_at: 1770000000, device_name: "Laptop" }] });
  await page.evaluate((p) => {
    window.__answers.profiles = { ok: { profiles: [p], current: 1 } };
  }, now);
  const asked = (await calls(page, "profiles")).length;
  await showAgain(page);
  await page.waitForFunction(() => /Used by: Laptop/.test($('[data-profile="2"]').textContent));
  assert.equal((await calls(page, "profiles")).length, asked + 1);

  // A rename being typed is left alone.
  await page.click('[data-profile="2"] [data-rename]');
  await page.fill("[data-rename-field]", "Raid");
  await showAgain(page);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 20)));
  assert.equal((await calls(page, "profiles")).length, asked + 1);
  assert.equal(await page.inputValue("[data-rename-field]"), "Raid");

  // So is a new computer's profile choice.
  const choice = await open({}, { status: { needs_profile: true, profile: null } });
  await choice.waitForSelector("[data-choice] [data-profile]");
  await choice.evaluate((p) => {
    window.__answers.profiles = { ok: { profiles: [p], current: null } };
  }, now);
  await showAgain(choice);
  await choice.waitForFunction(() => /Used by: Laptop/.test($("[data-choice]").textContent));
});

test("what to back up: switches, the locked screenshots, saving, and the never-saved items", async () => {
  const page = await open({ choice: { ok: S.choice(["hotkeys", "options"], true) }, set_choice: { err: { code: "shots_locked", detail: "" } } });
  await goTo(page, "choice", "[data-part]");
  assert.equal(await page.isDisabled('[data-part="screenshots"]'), true);
  assert.equal(await page.locator("#shots-pick").count(), 0);
  assert.equal(await page.locator('#parts [data-go="space"]').count(), 1);
  assert.equal(await page.locator("#view > .card").last().locator(".opt").count(), 3);
  await page.click('[data-part="options"] + span');
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "set_choice"));
  assert.deepEqual(await args(page, "set_choice"), [{ parts: ["hotkeys"] }]);
  // The failure draws the stored choice again.
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "choice").length === 2);
  await page.waitForSelector('[data-part="options"]:checked', { state: "attached" });

  const open2 = await open();
  await goTo(open2, "choice", "#shots-pick .opt");
  assert.match(await open2.getAttribute('#parts .opt:last-child .info', "data-tip"), /Off: it stays/);
});

test("the screenshot picker saves the filter and never understates what a deletion removes", async () => {
  const ov = S.shotsOverview({ filter: { skip_events: ["DeathPvE"], skip_characters: [] } });
  const page = await open({ shots_overview: { ok: ov } });
  await goTo(page, "choice", "#shots-pick .opt");
  assert.equal(await page.textContent("#shots-pick .opt:has([data-key=Unheard]) .name"), "Unheard");
  assert.equal(await page.textContent("#shots-delete"), "Delete the 4 unticked ones from the cloud (4 MB)");
  // Bo's 3 pictures may hold none of the 4 deaths: the delete may remove 7.
  await page.click('#shots-pick [data-key="Bo Druid"]');
  await page.waitForFunction(() => / 7 /.test(($("#shots-delete") || {}).textContent || ""));
  assert.deepEqual((await args(page, "set_shots_filter"))[0], { events: ["DeathPvE"], characters: ["Bo Druid"] });
  await page.click("#shots-delete");
  assert.match(await answerAsk(page, false), /Delete 7 screenshots \(7 MB\)/);
  assert.deepEqual(await args(page, "delete_cloud_shots"), []);
  await page.click("#shots-delete");
  await answerAsk(page, true);
  await page.waitForFunction(() => /12 screenshots deleted/.test($("#toast").textContent));
  assert.deepEqual(await args(page, "delete_cloud_shots"), [{ events: ["DeathPvE"], characters: ["Bo Druid"] }]);
  // Everything skipped: never more than the cloud holds.
  const est = await page.evaluate((ov) => shotsEstimate(ov, ["LevelUp", "DeathPvE"], ["Ana Knight", "Bo Druid"]), ov);
  assert.deepEqual(est, { n: 12, size: 12 * 1048576 });
});

test("hostile texts from commands and the status stay text on these screens", async () => {
  for (const bad of HOSTILE) {
    const status = {
      device_name: bad,
      profile: { id: 1, name: bad },
      installs: [install("live", { version: bad, needs_choice: { outcome: "needs_choice", version: 1, created_at: 1 }, last: { outcome: "pulled", version: 1, from: bad } })],
    };
    const over = {
      history: { ok: [S.version(1, { device_name: bad, lines: [bad] })] },
      profiles: { ok: { profiles: [S.profile(1, bad, { devices: [{ name: bad }], lines: [{ channel: "live", updated_at: 1, device_name: bad }] })], current: null } },
      market_mine: { ok: S.mine({ attached: [{ id: 9, name: bad, author: bad, content_at: 5 }], applied: {} }) },
      shots_overview: { ok: S.shotsOverview({ events: [{ key: bad, here: 1, cloud: 1, cloud_size: 1 }], characters: [{ key: bad, here: 1, cloud: 1, cloud_size: 1 }] }) },
    };
    const page = await open(over, { status });
    await page.waitForSelector("#mk-home .card");
    for (const [view, ready] of [["history", ".version"], ["profiles", "[data-profile]"], ["choice", "#shots-pick .opt"]]) await goTo(page, view, ready);
    assert.equal(await page.evaluate(() => window.__pwned === undefined), true);
    assert.equal(await page.evaluate(() => $$("#view img, #view script").length), 0);
    assert.match(await page.textContent("#shots-pick"), new RegExp(bad.slice(0, 8).replace(/[.*+?^${}()|[\]\\]/g, "\\$&")));
  }
});

test("these screens in both themes and widths draw all they hold and nothing wider than the window", async () => {
  const { artifact } = require("./harness");
  const nc = { outcome: "needs_choice", version: 3, created_at: 1769990000 };
  const status = {
    installs: [
      install("live", { last: { outcome: "saved", version: 5, changes: [], first: false }, shots: { sent: 3, rejected: {}, full: false, off: false, later: false, skipped: 1 } }),
      install("test", { needs_choice: nc, shots: null }),
    ],
  };
  const lines = ["Hotkey set “Main”: F1 now casts a spell", "Ana Knight: the battle list shows players", "Option “Show the FPS” turned on", "a", "b", "c", "d"];
  const over = {
    cloud_summary: { ok: [S.summary("live"), S.summary("test")] },
    history: { ok: [S.version(1, { current: true, lines }), S.version(2, { reason: "first" }), S.version(3, { pinned: true, device_name: null })] },
    shots_overview: { ok: S.shotsOverview({ filter: { skip_events: ["DeathPvE"], skip_characters: [] } }) },
    choice: { ok: S.choice(["hotkeys", "options", "characters", "screenshots"]) },
  };
  const screens = [
    ["home", null, "#cloud .line"],
    ["history", "history", ".version"],
    ["profiles", "profiles", "[data-profile]"],
    ["choice", "choice", "#shots-pick .opt"],
  ];
  // What each screen must show, read off the page.
  const shows = {
    home: () => [$$("#view > .card").length, $$("[data-choice-card]").length, $$("[data-install]").length, $$("#cloud h3").length],
    history: () => [$$(".version").length, $$(".version .badge.here").length, $$(".changes li").length, $("[data-more]").textContent],
    profiles: () => [$$("[data-profile]").length, $$("[data-del]").length, $("#pf-name").value],
    choice: () => [$$("[data-part]").length, $$("[data-part]:checked").length, $$("#shots-pick [data-skip]").length, $$("#shots-pick [data-skip]:not(:checked)").length],
  };
  const want = {
    home: [5, 1, 2, 2],
    history: [3, 1, 6, "Show all (2)"],
    profiles: [2, 1, "Desk"],
    choice: [5, 4, 5, 1],
  };
  const wider = (page) => page.evaluate(() => $("main").scrollWidth > $("main").clientWidth || document.documentElement.scrollWidth > innerWidth);
  for (const scheme of ["dark", "light"]) {
    for (const [wide, width] of [["wide", 940], ["narrow", 480]]) {
      const page = await open(over, { status, more: { colorScheme: scheme, viewport: { width, height: 900 } } });
      for (const [name, tab, ready] of screens) {
        if (tab) await goTo(page, tab, ready);
        else await page.waitForSelector(ready, { state: "attached" });
        assert.deepEqual(await page.evaluate(`(${shows[name]})()`), want[name], `${name} ${scheme} ${wide}`);
        assert.equal(await wider(page), false, `${name} ${scheme} ${wide}`);
        await page.screenshot({ path: artifact(`screen-${name}-${scheme}-${wide}.png`), fullPage: true });
      }
      const choose = await open(over, { status: { needs_profile: true, profile: null }, more: { colorScheme: scheme, viewport: { width, height: 900 } } });
      await choose.waitForSelector("#pf-name");
      assert.deepEqual(
        await choose.evaluate(() => [$("#view h1").textContent, $$("[data-use]").length, $$("[data-rename], [data-del]").length, $$("nav .tab:disabled").length]),
        ["Choose a profile for this computer", 2, 0, 5],
      );
      assert.equal(await wider(choose), false);
      await choose.screenshot({ path: artifact(`screen-profile-choice-${scheme}-${wide}.png`), fullPage: true });
    }
  }
});
