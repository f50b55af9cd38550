// What the page says against what the real native side did: a go-back
// refused while the game runs, the program's own writes after going back,
// an undo and a market apply, a server that takes requests and never
// answers, a start with the server down, and the history's mark while
// versions come. Each story watches the pill and home as the user would.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { artifact, calls } = require("./harness");
const {
  toastIs,
  answerAsk,
  optionsText,
  hotkeySet,
  withHost,
  hold,
  serverUp,
  watchWords,
  startWatchingWords,
  wordsSaid,
  settled,
  signedUp,
  change,
  publishHotkeys,
  release,
} = require("./real_story");

const OPTIONS = "conf/clientoptions.json";
const HOME = 'nav .tab[data-view="home"]';
const HISTORY = 'nav .tab[data-view="history"]';
const V1 = optionsText({ hotkeyOptions: { currentHotkeySetName: "Main", hotkeySets: { Main: hotkeySet() } } });
const V2 = optionsText({
  hotkeyOptions: {
    currentHotkeySetName: "PvP",
    hotkeySets: { Main: hotkeySet({ chatOn: [{ key: "F1", text: "exura" }] }), PvP: hotkeySet() },
  },
});

const NOT_SAVED = "Not saved yet";
const YOUR_CHANGE = /^Your change/;
const pillIs = (page, text) => page.waitForFunction((s) => $("#pill-text").textContent === s, text);
// The version the history marks as this computer's.
const markedVersion = (page) =>
  page.evaluate(() => {
    const here = $("#versions .badge.here");
    return here ? Number(here.closest(".version").dataset.version) : null;
  });
const markMovesOff = (page, seen) =>
  page.waitForFunction((seen) => {
    const here = $("#versions .badge.here");
    return here && !seen.includes(Number(here.closest(".version").dataset.version));
  }, seen);

// The profile home names as followed, if any.
const followed = (page) =>
  page.evaluate(() => {
    const el = $('#view .hero [data-go="profiles"]');
    return el ? el.textContent : null;
  });

// "Save now" on home, and the cycle it asked for through (its first request
// is the profile list).
async function savedNow(host, page) {
  await host.clearRequests();
  await page.click("#save-now:not([disabled])");
  const deadline = Date.now() + 60000;
  while (!(await host.requests()).some((r) => r.path === "/api/v1/profiles")) {
    assert.ok(Date.now() < deadline, "no cycle came");
    await new Promise((r) => setTimeout(r, 100));
  }
  await page.waitForFunction(() => !state.status.working);
}

// Two saved versions: the first from V1 at sign-up, the second from V2.
async function twoVersions(host, page) {
  const first = await signedUp(page, "ana");
  await change(host, page, [[OPTIONS, V2]]);
  const second = await settled(page, [first.version]);
  assert.equal(second.outcome, "saved");
  return [first.version, second.version];
}

test("a go-back refused while the game runs says so where it was asked; nothing says settings wait, then or after", () =>
  withHost(async (host) => {
    await host.writeClientFile(OPTIONS, V1);
    const page = await host.open();
    const [first] = await twoVersions(host, page);
    await host.setClientRunning(true);
    await startWatchingWords(page);
    await page.click(HISTORY);
    await page.click(`[data-version="${first}"] [data-back]`);
    await answerAsk(page, true);
    await toastIs(page, "Close Orvel first.");
    assert.deepEqual(await host.readClientFile(OPTIONS), V2);
    await page.click(HOME);
    await page.waitForSelector('[data-install="live"]');

    // The game closes (a cycle may follow), then the user saves now.
    await host.setClientRunning(false);
    await savedNow(host, page);

    const waiting = await page.evaluate(() => [t("o_waiting"), t("n_waiting_title")]);
    for (const s of await wordsSaid(page)) assert.notEqual(s.card, waiting[0], JSON.stringify(s));
    assert.equal(await page.evaluate(() => state.status.installs[0].last.outcome), "saved");
    const shell = await host.shell();
    assert.deepEqual(
      [...shell.notifications, ...shell.native_notifications].filter((n) => n.title === waiting[1]),
      [],
    );
    assert.deepEqual(page.errors, []);
  }));

test("going back is saved at once and never reads as a change waiting; an undo's files wait as the undo's, then all is saved", () =>
  withHost(async (host) => {
    await host.writeClientFile(OPTIONS, V1);
    const page = await host.open();
    const [first, second] = await twoVersions(host, page);
    await page.click(HISTORY);
    await page.waitForSelector(`[data-version="${second}"] .badge.here`);
    await startWatchingWords(page);
    await page.click(`[data-version="${first}"] [data-back]`);
    const backAt = Date.now();
    await answerAsk(page, true);
    await toastIs(page, "Done: Orvel is as it was on");
    // The restore version is the one this computer holds, at once.
    await markMovesOff(page, [first, second]);
    // Past the watcher's quiet time after the program's own writes.
    await page.waitForTimeout(15000);
    for (const s of await wordsSaid(page, backAt)) assert.notEqual(s.pill, NOT_SAVED, JSON.stringify(s));
    assert.equal(await page.evaluate(() => state.status.pending), false);

    await page.click("#undo:not([disabled])");
    const undoAt = Date.now();
    await answerAsk(page, true);
    await toastIs(page, "Undone: Orvel is back as it was.");
    assert.deepEqual(await host.readClientFile(OPTIONS), V2);
    await page.click(HOME);
    await pillIs(page, "Undone, not saved yet");
    await page.waitForFunction(() => $("#kept") && $("#kept").textContent.startsWith("The files put back by the undo will be saved"));
    assert.equal(await page.textContent("#view .hero h1"), "Undone, not saved yet");
    await pillIs(page, "All saved");
    assert.equal(await page.evaluate(() => state.status.installs[0].last.outcome), "saved");
    for (const s of await wordsSaid(page, undoAt)) {
      assert.notEqual(s.pill, NOT_SAVED, JSON.stringify(s));
      assert.doesNotMatch(s.kept || "", YOUR_CHANGE, JSON.stringify(s));
    }
    assert.deepEqual(page.errors, []);
  }));

test("History on show moves its mark as versions come: a change saved meanwhile, then a market item applied", () =>
  withHost(async (host) => {
    await host.writeClientFile(OPTIONS, V1);
    const page = await host.open();
    const first = await signedUp(page, "ana");
    await startWatchingWords(page);
    // An item of this computer's hotkeys, to apply back once they changed.
    const item = await publishHotkeys(page, "First bars");

    await page.click(HISTORY);
    await page.waitForSelector(`[data-version="${first.version}"] .badge.here`);
    const opened = (await calls(page, "history")).length;
    // The player changes a hotkey; the cycle saves it while the list is on show.
    await host.writeClientFile(OPTIONS, V2);
    await markMovesOff(page, [first.version]);
    const second = await markedVersion(page);
    assert.equal(await page.evaluate(() => state.view), "history");
    assert.ok((await calls(page, "history")).length > opened);

    await page.click('nav .tab[data-view="market"]');
    await page.click('[data-mtab="mine"]');
    await page.click(`[data-open="${item}"]`);
    await page.click("#mk-apply");
    // An apply asks for a cycle at once: its new version is held at the
    // server until the list is on show again.
    await hold(host, "POST", "/api/v1/lines/live/versions");
    const applyAt = Date.now();
    await page.click("#ap-go");
    await toastIs(page, "Profile applied (");
    await page.click(HISTORY);
    await page.waitForSelector(`[data-version="${second}"] .badge.here`);
    await release(host);
    await markMovesOff(page, [first.version, second]);
    await pillIs(page, "All saved");
    const pills = (await wordsSaid(page, applyAt)).map((s) => s.pill);
    assert.ok(pills.includes("Applied, not saved yet"), JSON.stringify(pills));
    assert.ok(!pills.includes(NOT_SAVED), JSON.stringify(pills));
    assert.deepEqual(page.errors, []);
  }));

test("a server that takes the cycle's requests and never answers is said to be silent within 30 s, the change kept here", () =>
  withHost(async (host) => {
    await host.writeClientFile(OPTIONS, V1);
    const page = await host.open();
    await signedUp(page, "ana");
    await hold(host, "GET", "/api/v1/");
    await change(host, page, [[OPTIONS, V2]]);
    await page.waitForFunction(() => state.status.working);
    const workingAt = Date.now();
    await pillIs(page, "Server not answering");
    await page.waitForFunction(() => $("#view .hero h1").textContent === "Server not answering");
    assert.match(await page.textContent("#kept"), /^The server is not answering\. Your change is kept on this computer/);
    assert.ok(Date.now() - workingAt < 30000, `${Date.now() - workingAt} ms`);

    // A list asked of it meanwhile waits in the server's name.
    await page.click(HISTORY);
    await page.waitForFunction(() => $("#versions").textContent.startsWith("The server is taking longer than usual"));
    assert.equal(await page.textContent("#pill-text"), "Server not answering");

    await release(host);
    await page.click(HOME);
    await pillIs(page, "All saved");
    assert.equal(await page.evaluate(() => state.status.installs[0].last.outcome), "saved");
    assert.deepEqual(page.errors, []);
  }));

// Every request waits 5 s at most here, in place of two minutes. A failure
// then says the server did not answer, never that there is no connection;
// once the server is back, the first call it answers brings the status
// back at once, not at the next timed cycle, ten minutes later.
test("a server that does not answer is said not to answer, and the first call it answers again brings the status back", () =>
  withHost(
    async (host) => {
      await host.writeClientFile(OPTIONS, V1);
      const page = await host.open();
      await signedUp(page, "ana");
      await hold(host, "GET", "/api/v1/");
      await page.click("#save-now:not([disabled])");
      await page.waitForFunction(() => state.status.working);
      await page.waitForFunction(() => !state.status.working);
      assert.equal(await page.evaluate(() => state.status.installs[0].error.code), "timeout");
      await pillIs(page, "Server not answering");
      assert.match(await page.textContent("#kept"), /^The server is not answering\. Next try /);

      await page.click(HISTORY);
      await page.waitForSelector("#versions [data-retry]");
      const failure = await page.textContent("#versions");
      assert.match(failure, /The server did not answer in time\./);
      assert.doesNotMatch(failure, /connection/i);
      await page.screenshot({ path: artifact("real-history-not-answering.png") });

      await release(host);
      assert.equal(await page.textContent("#pill-text"), "Server not answering");
      const backAt = Date.now();
      await page.click("#versions [data-retry]");
      await page.waitForSelector("#versions .version");
      await pillIs(page, "All saved");
      assert.ok(Date.now() - backAt < 30000, `${Date.now() - backAt} ms`);
      assert.equal(await page.evaluate(() => state.status.installs[0].error), null);
      assert.deepEqual(page.errors, []);
    },
    { ORVEL_PAGE_HOST_HTTP_TOTAL_MS: "5000" },
  ));

test("started again with the server down, the saved profile is followed: never 'No profile', its name once the server answers", async () => {
  const world = fs.mkdtempSync(path.join(process.env.ORVEL_TEST_TMP || os.tmpdir(), "page-world-"));
  try {
    let name = null;
    await withHost(
      async (host) => {
        await host.writeClientFile(OPTIONS, V1);
        const page = await host.open();
        await signedUp(page, "ana");
        name = await page.evaluate(() => state.status.profile.name);
        assert.ok(name);
      },
      { ORVEL_PAGE_HOST_WORLD: world },
    );

    await withHost(
      async (host) => {
        await host.context.addInitScript(watchWords);
        const page = await host.open();
        await pillIs(page, "Offline");
        assert.equal(await followed(page), "Your saved profile");
        // The cloud's numbers, never had this run, are said to be missing.
        await page.waitForFunction(() => $("#cloud p").textContent === "This could not be loaded.");
        assert.equal(await page.evaluate(() => state.status.needs_profile), false);

        await serverUp(host, true);
        await savedNow(host, page);
        await pillIs(page, "All saved");
        assert.equal(await followed(page), `Profile: ${name}`);
        const said = await wordsSaid(page);
        assert.ok(said.some((s) => s.pill === "Offline"));
        for (const s of said) assert.notEqual(s.pill, "No profile", JSON.stringify(s));
        assert.deepEqual(page.errors, []);
      },
      { ORVEL_PAGE_HOST_WORLD: world, ORVEL_PAGE_HOST_SERVER: "down" },
    );
  } finally {
    fs.rmSync(world, { recursive: true, force: true });
  }
});
