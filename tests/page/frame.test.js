// The frame: start, the status handler and its three depths of redraw, the
// pill, the activity line, the update banner, outcome notifications and links.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, emit, calls, artifact } = require("./harness");
const { install, signedIn } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

// Marks what #view shows, so a test can tell whether it was drawn again.
const mark = (page) => page.evaluate(() => $("#view").insertAdjacentHTML("beforeend", '<i id="drawn-before"></i>'));
const redrawn = async (page) => (await page.locator("#drawn-before").count()) === 0;

test("the start reads settings and status, applies language and theme, and asks for updates and links", async () => {
  const page = await browser.open({ settings: { lang: "pl", theme: "light" }, status: signedIn() });
  const names = (await calls(page)).map((c) => c.name);
  assert.deepEqual(names.slice(0, 2), ["settings", "status"]);
  assert.ok(names.includes("update_check") && names.includes("take_link"));
  assert.equal(await page.getAttribute("html", "lang"), "pl");
  assert.equal(await page.getAttribute("html", "data-theme"), "light");
  assert.equal(await page.textContent('nav .tab[data-view="history"]'), "Historia");
  assert.equal(await page.getAttribute('nav .tab[data-view="home"]', "aria-current"), "page");
  assert.equal(await page.getAttribute('nav .tab[data-view="history"]', "aria-current"), null);
  assert.equal(await page.isVisible("#auth"), false);
  assert.deepEqual(page.errors, []);
});

test("the start asks for the status without waiting for the settings' answer", async () => {
  // The settings answer comes late and notes what had been asked by then.
  const page = await browser.open({
    status: signedIn(),
    answers: {
      settings: `async () => {
        await new Promise((resolve) => setTimeout(resolve, 50));
        window.__askedMeanwhile = window.__calls.map((c) => c.name);
        return { ok: { lang: "en", theme: "dark", user: "ana", close_action: "ask" } };
      }`,
    },
  });
  assert.deepEqual(await page.evaluate(() => window.__askedMeanwhile), ["settings", "status"]);
  await page.waitForFunction(() => !$("#app").hidden);
  assert.equal(await page.getAttribute("html", "lang"), "en");
  assert.deepEqual(page.errors, []);
});

test("a status published before the page listened is not lost", async () => {
  // The first read still sees the computer signed out; by the time the page
  // listens, the native side has signed in and sent its status to no one.
  const first = JSON.stringify({ ...signedIn(), signed_in: false, user: null, profile: null });
  const later = JSON.stringify(signedIn());
  const page = await browser.open({
    answers: { status: `(() => { let n = 0; return () => ({ ok: n++ === 0 ? ${first} : ${later} }); })()` },
  });
  await page.waitForFunction(() => state.status && state.status.signed_in === true);
  assert.equal(await page.isVisible("#auth"), false);
  assert.deepEqual(page.errors, []);
});

test("the pill follows the first matching state", async () => {
  const page = await browser.open();
  const net = { code: "network", detail: "" };
  const rows = await page.evaluate(
    ([base, live, net]) => {
      const st = (over) => ({ ...base, ...over });
      const inst = (over) => [{ ...live, ...over }];
      const unnamed = { id: 1, name: "" };
      const without = (s, key) => {
        delete s[key];
        return s;
      };
      return [
        st({ installs: [], paused: true, working: true }),
        st({ installs: inst({ needs_choice: { outcome: "needs_choice", version: 3, created_at: 1 } }), paused: true }),
        st({ paused: true, working: true }),
        st({ working: true, installs: inst({ error: net }) }),
        st({ installs: inst({ error: net }), pending: true }),
        // Taken and not answered in time: said as a server that does not answer.
        st({ installs: inst({ error: { code: "timeout", detail: "" } }) }),
        // No profile followed: what stops a run, or the user choosing, comes first.
        st({ profile: null, needs_profile: true, paused: true }),
        st({ profile: null, working: true }),
        st({ profile: null, installs: inst({ error: net }) }),
        st({ profile: null, needs_profile: false }),
        st({ profile: null, needs_profile: true }),
        // A saved profile the server has not named yet is followed.
        st({ profile: unnamed }),
        st({ profile: unnamed, installs: inst({ error: net }) }),
        st({ installs: inst({ error: { code: "local", detail: "x" }, last: { outcome: "nothing" } }) }),
        st({ pending: true, next_run: 1770000600 }),
        st({ pending: false, next_run: 1770000600 }),
        st({}),
        // What waits: the user's change, or only the program's own writes.
        st({ pending: true, pending_from: "change" }),
        st({ pending: true, pending_from: "undo" }),
        st({ pending: true, pending_from: "market" }),
        without(st({ pending: true }), "pending_from"),
        st({ pending: false, pending_from: null }),
      ].map((s) => phase(s).slice(0, 2));
    },
    [signedIn(), install("live"), net],
  );
  // "All saved" only when nothing waits, nothing failed and a profile is followed.
  assert.deepEqual(rows, [
    ["alert", "Orvel not found"],
    ["alert", "Choose what to do"],
    ["paused", "Paused"],
    ["working", "Saving…"],
    ["offline", "Offline"],
    ["offline", "Server not answering"],
    ["paused", "Paused"],
    ["working", "Saving…"],
    ["offline", "Offline"],
    ["alert", "No profile"],
    ["alert", "No profile"],
    ["ok", "All saved"],
    ["offline", "Offline"],
    ["alert", "Backup failed"],
    ["pending", "Not saved yet"],
    ["ok", "All saved"],
    ["ok", "All saved"],
    ["pending", "Not saved yet"],
    ["pending", "Undone, not saved yet"],
    ["pending", "Applied, not saved yet"],
    ["pending", "Not saved yet"],
    ["ok", "All saved"],
  ]);
});

test("an activity-only status redraws only the activity line", async () => {
  const page = await browser.open({ status: signedIn() });
  await page.evaluate(() => $("#view").insertAdjacentHTML("afterbegin", '<div id="activity" class="activity" hidden></div>'));
  await mark(page);
  const activity = { what: "files", done: 1, total: 4, bytes: 2048 };
  await emit(page, "status", signedIn({ activity }));
  assert.equal(await redrawn(page), false);
  assert.equal(await page.textContent("#activity span"), "Sending settings: 1 of 4 (2 KB)");
  assert.equal(await page.getAttribute("#activity .meter i", "style"), "width:25%");
  await emit(page, "status", signedIn({ activity: { what: "shots", done: 2, total: 3, bytes: 0 } }));
  assert.equal(await page.textContent("#activity span"), "Sending screenshots: 2 of 3 (0 MB)");
  assert.equal(await page.getAttribute("#activity .meter i", "style"), "width:67%");
  await emit(page, "status", signedIn({ activity: { what: "shots", done: 0, total: 0, bytes: 0 } }));
  assert.equal(await page.isVisible("#activity"), false);
  assert.equal(await redrawn(page), false);
  // More than the activity changed: on the home screen, everything is drawn again.
  await emit(page, "status", signedIn({ working: true }));
  assert.equal(await redrawn(page), true);
  assert.equal(await page.getAttribute(".pill .dot", "class"), "dot working");
});

test("away from home a status event refreshes only the pill, unless the gate or profile changes", async () => {
  const page = await browser.open({ status: signedIn() });
  await page.click('nav .tab[data-view="history"]');
  await mark(page);
  await emit(page, "status", signedIn({ working: true }));
  assert.equal(await redrawn(page), false);
  assert.equal(await page.textContent("#pill-text"), "Saving…");
  assert.equal(await page.getAttribute(".pill .dot", "class"), "dot working");
  await emit(page, "status", signedIn({ working: false }));
  assert.equal(await page.getAttribute(".pill .dot", "class"), "dot");
  await emit(page, "status", signedIn({ profile: { id: 2, name: "Other" } }));
  assert.equal(await redrawn(page), true);
});

test("while a profile must be chosen the choice is one step away: home shows it, the account screen stays open", async () => {
  const page = await browser.open({ status: signedIn({ profile: null, needs_profile: true }), answers: S.screenAnswers() });
  const disabled = await page.$$eval("nav .tab", (tabs) => tabs.map((t) => [t.dataset.view, t.disabled]));
  assert.deepEqual(disabled, [
    ["home", false],
    ["history", true],
    ["profiles", true],
    ["market", true],
    ["choice", true],
    ["space", true],
    ["account", false],
  ]);
  const title = "Choose a profile for this computer";
  await page.waitForSelector("#view [data-choice]");
  assert.equal(await page.textContent("#view h1"), title);
  await page.click('nav .tab[data-view="history"]', { force: true });
  assert.equal(await page.evaluate(() => state.view), "home");
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#logout");
  assert.equal(await page.textContent("#view h1"), "ana");
  // From the account screen, one click on home brings the choice back.
  await page.click('nav .tab[data-view="home"]');
  await page.waitForSelector("#view [data-choice]");
  assert.equal(await page.textContent("#view h1"), title);

  // Signed out from the account screen and in again: the sign-in starts on home, with the choice.
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#logout");
  await emit(page, "status", signedIn({ signed_in: false, user: null, profile: null }));
  await emit(page, "status", signedIn({ profile: null, needs_profile: true }));
  await page.waitForSelector("#view [data-choice]");
  assert.equal(await page.evaluate(() => state.view), "home");
  assert.equal(await page.getAttribute('nav .tab[data-view="home"]', "aria-current"), "page");
  await emit(page, "status", signedIn());
  assert.equal(await page.isEnabled('nav .tab[data-view="history"]'), true);
  assert.deepEqual(page.errors, []);
});

test("outcome notifications: none for the first status, one for each new outcome", async () => {
  const restored = { outcome: "restored", version: 7, from: "Laptop" };
  const page = await browser.open({ status: signedIn({ installs: [install("live", { last: restored })] }) });
  const notes = () => page.evaluate(() => window.__notes.splice(0));
  const send = (over, more = []) => emit(page, "status", signedIn({ installs: [install("live", over), ...more] }));
  assert.deepEqual(await notes(), []);
  await send({ last: restored, needs_choice: { outcome: "needs_choice", version: 9, created_at: 5 } });
  await send({ last: { outcome: "restored", version: 9, from: "Laptop" } });
  await send({ last: { outcome: "pulled", version: 10, from: "" } });
  await send({ last: { outcome: "waiting_client" } });
  await send({ last: { outcome: "waiting_client" } }, [install("test", { last: { outcome: "pulled", version: 1, from: "X" } })]);
  await send({ last: { outcome: "saved", version: 11, changes: [], first: false } });
  await send({ last: { outcome: "adopted", version: 12 } });
  await page.waitForFunction(() => window.__notes.length >= 4);
  assert.deepEqual(await notes(), [
    { title: "Choose what to keep", body: "The cloud and this computer have different settings. Open the app to choose." },
    { title: "Settings restored", body: "Orvel Backup brought everything from Laptop." },
    { title: "Settings updated", body: "Brought what changed on another computer." },
    { title: "Close Orvel", body: "New settings are waiting: they come in when Orvel closes." },
  ]);
});

// Recovery runs first thing at start, before the page is shown: what it did
// is told once, from the first status on, and stays said on home.
test("a recovery is told once, also in the first status, and its words stay on home", async () => {
  const finished = { what: "undo_finished", at: 100, lost: [], journal_lost: false };
  const lost = { what: "rolled_back", at: 200, lost: ["conf/clientoptions.json", "minimap/a.png"], journal_lost: false };
  const page = await browser.open({ status: signedIn({ installs: [install("live", { recovery: finished })] }) });
  const notes = () => page.evaluate(() => window.__notes.splice(0));
  await page.waitForFunction(() => window.__notes.length >= 1);
  assert.deepEqual(await notes(), [{ title: "Settings put right", body: "An undo that was cut short has been finished." }]);
  assert.equal(await page.textContent('[data-recovery="live"]'), "An undo that was cut short has been finished.");
  assert.equal(await page.textContent("#toast"), "An undo that was cut short has been finished.");

  await emit(page, "status", signedIn({ installs: [install("live", { recovery: finished })] }));
  await emit(page, "status", signedIn({ installs: [install("live", { recovery: lost })] }));
  await page.waitForFunction(() => window.__notes.length >= 1);
  const said =
    "Settings that were coming in were cut short: the files are back as they were. " +
    "Could not be put back: conf/clientoptions.json, minimap/a.png. Their copy is gone; they stay as they are.";
  assert.deepEqual(await notes(), [{ title: "Some files were not put back", body: said }]);
  assert.equal(await page.textContent('[data-recovery="live"]'), said);
  assert.equal(await page.getAttribute("#toast", "role"), "alert");
  // A step whose record was lost: nothing of it was finished, and so it is said.
  await emit(page, "status", signedIn({ installs: [install("live", { recovery: { ...lost, at: 300, lost: [], journal_lost: true } })] }));
  await page.waitForFunction(() => window.__notes.length >= 1);
  assert.deepEqual(await notes(), [
    {
      title: "Some files were not put back",
      body: "The record of that step could not be read, so nothing of it was put back; the files stay as they are.",
    },
  ]);
  assert.deepEqual(page.errors, []);
});

test("the recovery's words in four languages, shot for a look", async () => {
  const recovery = { what: "undo_finished", at: 100, lost: ["conf/clientoptions.json"], journal_lost: false };
  for (const lang of ["pt", "en", "es", "pl"]) {
    const page = await browser.open({ settings: { lang }, status: signedIn({ installs: [install("live", { recovery })] }) });
    await page.waitForSelector('[data-recovery="live"]');
    assert.ok(await page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth), lang);
    await page.screenshot({ path: artifact(`recovery-notice-${lang}.png`), fullPage: true });
    assert.deepEqual(page.errors, []);
  }
});

test("the update banner offers the install, and comes back after a failure or a null answer", async () => {
  const page = await browser.open({
    status: signedIn(),
    answers: {
      update_check: { ok: { version: "0.2.0", notes: null } },
      update_install: "() => new Promise((resolve) => { window.__finish = resolve; })",
    },
  });
  await page.waitForSelector("#up-go");
  assert.equal(await page.textContent("#banner .card"), "Version 0.2.0 is available.Update now");
  await page.click("#up-go");
  await page.click("#up-go", { force: true });
  assert.equal(await page.isDisabled("#up-go"), true);
  assert.equal(await page.textContent("#up-go"), "Updating… the app opens again by itself.");
  assert.equal((await calls(page, "update_install")).length, 1);
  // A redraw while the install runs does not offer a second one.
  await emit(page, "status", signedIn({ working: true }));
  assert.equal(await page.isDisabled("#up-go"), true);
  assert.equal(await page.textContent("#up-go"), "Updating… the app opens again by itself.");
  await page.evaluate(() => window.__finish({ ok: null }));
  await page.waitForFunction(() => !$("#up-go").disabled);
  assert.equal(await page.textContent("#up-go"), "Update now");
  await page.click("#up-go");
  await page.evaluate(() => window.__finish({ err: { code: "update", detail: "signature" } }));
  await page.waitForFunction(() => !$("#up-go").disabled);
  assert.equal(await page.textContent("#up-go"), "Update now");
  assert.match(await page.textContent("#toast"), /update failed/);
  // The event replaces what the check found.
  await emit(page, "update", { version: "0.3.0", notes: "x" });
  assert.equal(await page.textContent("#banner b"), "0.3.0");
});

test("a failing update check leaves the banner hidden", async () => {
  const page = await browser.open({ status: signedIn(), answers: { update_check: { err: { code: "update", detail: "" } } } });
  assert.equal(await page.isVisible("#banner"), false);
  assert.deepEqual(page.errors, []);
});

test("a link waits until the user is signed in with a profile, and opens once", async () => {
  const page = await browser.open({ answers: { take_link: { ok: "market/42x" } } });
  assert.equal(await page.evaluate(() => state.pendingLink), "market/42x");
  await emit(page, "status", signedIn({ needs_profile: true, profile: null }));
  assert.equal(await page.evaluate(() => state.pendingLink), "market/42x");
  await emit(page, "status", signedIn());
  assert.deepEqual(await page.evaluate(() => [state.view, state.market.detail, state.pendingLink]), ["market", 42, null]);
  await page.click('nav .tab[data-view="home"]');
  await emit(page, "status", signedIn({ working: true }));
  assert.equal(await page.evaluate(() => state.view), "home");
  // A link event while signed in opens at once; other links are ignored.
  await page.evaluate(() => (window.__answers.take_link = { ok: "settings" }));
  await emit(page, "link", null);
  await page.evaluate(() => (window.__answers.take_link = { ok: "market/7" }));
  await emit(page, "link", null);
  await page.waitForFunction(() => state.view === "market");
  assert.equal(await page.evaluate(() => state.market.detail), 7);
  await page.click('nav .tab[data-view="market"]');
  assert.equal(await page.evaluate(() => state.market.detail), null);
});

test("a status redraw keeps what the user typed in a form on show", async () => {
  const page = await browser.open({ status: signedIn() });
  // A home screen with a form, drawn at once and again after a load.
  await page.evaluate(() => {
    views.home = async () => {
      $("#view").innerHTML = '<input id="now" value="server"><div id="later">…</div>';
      await Promise.resolve();
      $("#later").innerHTML = '<input name="late"><input type="checkbox" name="tick"><input id="untouched" value="old">';
    };
    render();
  });
  await page.fill("#now", "typed by me");
  await page.fill('input[name="late"]', "second field");
  await page.check('input[name="tick"]');
  await page.focus('input[name="late"]');
  await emit(page, "status", signedIn({ working: true }));
  await page.waitForSelector('input[name="late"]');
  assert.equal(await page.inputValue("#now"), "typed by me");
  assert.equal(await page.inputValue('input[name="late"]'), "second field");
  assert.equal(await page.isChecked('input[name="tick"]'), true);
  assert.equal(await page.inputValue("#untouched"), "old");
  assert.equal(await page.evaluate(() => document.activeElement.name), "late");
  // Moving to another screen by hand starts it afresh.
  await page.click('nav .tab[data-view="history"]');
  await page.click('nav .tab[data-view="home"]');
  await page.waitForSelector('input[name="late"]');
  assert.equal(await page.inputValue("#now"), "server");
});

test("the shared status texts: outcomes, screenshot passes and channel names", async () => {
  const page = await browser.open();
  const got = await page.evaluate(() => ({
    outcomes: [
      null,
      { outcome: "nothing" },
      { outcome: "saved", version: 1, changes: [], first: true },
      { outcome: "saved", version: 2, changes: [], first: false },
      { outcome: "pulled", version: 3, from: "Laptop" },
      { outcome: "restored", version: 4, from: null },
      { outcome: "adopted", version: 5 },
      { outcome: "needs_choice", version: 6, created_at: 1 },
      { outcome: "waiting_client" },
      { outcome: "something_new" },
    ].map(outcomeText),
    shots: [
      null,
      { sent: 0, rejected: {}, full: false, off: true, later: false, skipped: 0 },
      { sent: 1, rejected: {}, full: false, off: false, later: true, skipped: 0 },
      { sent: 0, rejected: {}, full: false, off: false, later: false, skipped: 0 },
      { sent: 3, rejected: { size: 1, format: 1 }, full: true, off: false, later: false, skipped: 1 },
      { sent: 0, full: false, off: false, later: false, skipped: 0 },
    ].map(shotsText),
    channels: [channelName("live"), channelName("test"), channelName("other")],
    // While a newer change waits, no outcome claims that all is saved.
    pending: [
      { outcome: "nothing" },
      { outcome: "saved", version: 1, changes: [], first: true },
      { outcome: "saved", version: 2, changes: [], first: false },
      { outcome: "pulled", version: 3, from: "Laptop" },
      { outcome: "adopted", version: 5 },
    ].map((o) => outcomeText(o, { pending: true })),
  }));
  assert.deepEqual(got.outcomes, [
    "",
    "Nothing changed since the last backup.",
    "First backup of this computer saved.",
    "Saved the latest changes.",
    "Brought the settings from Laptop.",
    "Brought everything from another computer.",
    "This computer already matches the cloud.",
    "The cloud and this computer differ",
    "Close Orvel to bring the settings from another computer.",
    "",
  ]);
  assert.deepEqual(got.shots, [
    "Screenshots are not being sent.",
    "Screenshots are not being sent.",
    "1 screenshot sent.",
    "",
    "3 screenshots sent. The screenshot space is full. 1 left out by your choice. 2 files in the folder are not Orvel screenshots.",
    "",
  ]);
  assert.deepEqual(got.channels, ["Orvel", "Orvel test server", "Orvel"]);
  assert.deepEqual(got.pending, [
    "The earlier changes are saved.",
    "First backup of this computer saved.",
    "The earlier changes are saved.",
    "Brought the settings from Laptop.",
    "The earlier changes are saved.",
  ]);
});
