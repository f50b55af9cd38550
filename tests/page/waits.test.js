// What the page says while something waits or failed, against the screen
// stand-in: a change not saved yet, the program's own writes not saved yet,
// a server that is away or does not answer, a profile not named yet, a run
// that failed, and screens whose answer is slow or never comes.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, emit, artifact } = require("./harness");
const { install, signedIn } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const NOW = Date.parse("2026-02-02T02:40:00Z");
// The page's clock stops here, once the page has opened.
const PAUSE = NOW + 60000;
const SECS = PAUSE / 1000;
const NET = { code: "network", detail: "" };
const NOTHING = { outcome: "nothing", version: 3 };

// Promises the test settles by hand: window.__held[name] holds {ok, err}.
const HELD = (name) => `(args) => new Promise((resolve) => {
  (window.__held = window.__held || {});
  (window.__held[${JSON.stringify(name)}] = window.__held[${JSON.stringify(name)}] || []).push({ ok: (v) => resolve({ ok: v }), err: (e) => resolve({ err: e }) });
})`;
const waitHeld = (page, name, n = 1) => page.waitForFunction(([k, n]) => ((window.__held || {})[k] || []).length >= n, [name, n]);

// The toast's text, or null while none is on show.
const toastShown = (page) => page.evaluate(() => ($("#toast").hidden ? null : $("#toast").textContent));
// Answers yes to the question on show.
const confirm = async (page) => {
  await page.waitForSelector('#modal:not([hidden]) [data-a="1"]');
  await page.click('#modal [data-a="1"]');
};

const home = (page) =>
  page.evaluate(() => ({
    pill: $("#pill-text").textContent,
    dot: $(".pill .dot").className,
    hero: $("#view .hero h1").textContent,
    card: $('[data-install="live"] p').textContent,
    kept: $("#kept") ? $("#kept").textContent : null,
    beside: $("#kept") ? $("#kept").parentElement === $("#save-now").parentElement : null,
  }));

test("home never says all is saved while a change waits, a run failed or the server is away", async () => {
  const page = await browser.open({ clock: NOW, status: signedIn({ installs: [install("live", { last: NOTHING })] }), answers: S.screenAnswers() });
  await page.clock.pauseAt(PAUSE);
  const send = (over, inst = {}) => emit(page, "status", signedIn({ installs: [install("live", { last: NOTHING, ...inst })], ...over }));
  const rows = [];
  // A change seen, its run due in two minutes by the timers.
  await send({ pending: true, next_run: SECS + 120 });
  rows.push(await home(page));
  // The run is under way.
  await send({ pending: true, working: true, next_run: null });
  rows.push(await home(page));
  // The server did not answer: the change is kept here, the next try in ten minutes.
  await send({ pending: true, next_run: SECS + 600 }, { error: NET });
  rows.push(await home(page));
  await page.screenshot({ path: artifact("waits-home-offline-en.png"), fullPage: true });
  // Offline with nothing waiting, and a run that failed here.
  await send({ pending: false, next_run: SECS + 30 }, { error: NET });
  rows.push(await home(page));
  await send({ pending: false, next_run: SECS + 600 }, { error: { code: "local", detail: "disk" } });
  rows.push(await home(page));
  // Nothing waits and no time is known.
  await send({ pending: false, next_run: null });
  rows.push(await home(page));
  const card = "Nothing changed since the last backup.";
  // While a change waits, the last run's outcome speaks only of what came before it.
  const earlier = "The earlier changes are saved.";
  assert.deepEqual(rows, [
    { pill: "Not saved yet", dot: "dot pending", hero: "Not saved yet", card: earlier, kept: "Your change will be saved in 2 minutes.", beside: true },
    { pill: "Saving…", dot: "dot working", hero: "Saving…", card: earlier, kept: null, beside: null },
    {
      pill: "Offline",
      dot: "dot offline",
      hero: "Offline",
      card: "The last backup could not reach Orvel Backup.",
      kept: "Your change is kept on this computer. Next try in 10 minutes.",
      beside: true,
    },
    { pill: "Offline", dot: "dot offline", hero: "Offline", card: "The last backup could not reach Orvel Backup.", kept: "No connection to Orvel Backup. Next try now.", beside: true },
    { pill: "Backup failed", dot: "dot alert", hero: "Backup failed", card: "The last backup did not finish.", kept: null, beside: null },
    { pill: "All saved", dot: "dot", hero: "All saved", card, kept: null, beside: null },
  ]);
  // The time of the next try moves on while the screen stays.
  await send({ pending: true, next_run: SECS + 600 }, { error: NET });
  await page.clock.runFor(5 * 60 * 1000);
  assert.equal(await page.textContent("#kept"), "Your change is kept on this computer. Next try in 5 minutes.");
  assert.deepEqual(page.errors, []);
});

test("a run the server does not answer says so within 30 s, and that the change is kept here", async () => {
  const page = await browser.open({ clock: NOW, status: signedIn({ installs: [install("live", { last: NOTHING })] }), answers: S.screenAnswers() });
  const send = (over, inst = {}) => emit(page, "status", signedIn({ installs: [install("live", { last: NOTHING, ...inst })], ...over }));
  await send({ pending: true, next_run: Math.round(NOW / 1000) + 10 });
  // The run starts with its first request; nothing more comes from it.
  await send({ pending: true, working: true });
  await page.clock.runFor(15000);
  assert.deepEqual(await home(page), { pill: "Saving…", dot: "dot working", hero: "Saving…", card: "The earlier changes are saved.", kept: null, beside: null });
  await page.clock.runFor(6000);
  const silent = {
    pill: "Server not answering",
    dot: "dot offline",
    hero: "Server not answering",
    card: "The earlier changes are saved.",
    kept: "The server is not answering. Your change is kept on this computer and is saved once it answers.",
    beside: true,
  };
  assert.deepEqual(await home(page), silent);
  // A second change seen meanwhile is no answer from the server; the wait goes on past two minutes.
  await send({ pending: true, working: true, client_open: true, last_run: Math.round(NOW / 1000) });
  await page.clock.runFor(150000);
  assert.deepEqual(await home(page), silent);
  // The last check's time moves on though no status comes.
  assert.match(await page.textContent("#view .hero .muted"), /Checked 2 minutes ago/);
  // The server answers: the upload moves, the run is saving again, and is counted afresh.
  await send({ pending: true, working: true, activity: { what: "files", done: 1, total: 3, bytes: 10 } });
  assert.deepEqual((await home(page)).pill, "Saving…");
  await page.clock.runFor(21000);
  assert.deepEqual((await home(page)).pill, "Server not answering");
  // The requests gave up: offline, with the next try.
  await send({ pending: true, next_run: Math.round(NOW / 1000) + 900 }, { error: NET });
  assert.equal((await home(page)).pill, "Offline");
  // A silent run with nothing waiting says only that the server is silent; away from home, the pill says it.
  await send({ working: true }, { error: NET });
  await page.clock.runFor(21000);
  assert.equal(await page.textContent("#kept"), "The server is not answering. The app keeps waiting for it.");
  await page.click('nav .tab[data-view="history"]');
  await send({ working: true, activity: { what: "files", done: 1, total: 2, bytes: 1 } }, { error: NET });
  assert.equal(await page.textContent("#pill-text"), "Saving…");
  await page.clock.runFor(21000);
  assert.equal(await page.textContent("#pill-text"), "Server not answering");
  assert.deepEqual(page.errors, []);
});

test("what waits after an undo or a market apply is said as the program's files, a change as the user's", async () => {
  const page = await browser.open({ clock: NOW, status: signedIn({ installs: [install("live", { last: NOTHING })] }), answers: S.screenAnswers() });
  await page.clock.pauseAt(PAUSE);
  const send = (over, inst = {}) => emit(page, "status", signedIn({ installs: [install("live", { last: NOTHING, ...inst })], ...over }));
  const rows = [];
  for (const from of ["undo", "market", "change"]) {
    await send({ pending: true, pending_from: from, next_run: SECS + 120 });
    rows.push(await home(page));
    await send({ pending: true, pending_from: from, next_run: SECS + 600 }, { error: NET });
    rows.push((await home(page)).kept);
  }
  const card = "The earlier changes are saved.";
  assert.deepEqual(rows, [
    { pill: "Undone, not saved yet", dot: "dot pending", hero: "Undone, not saved yet", card, kept: "The files put back by the undo will be saved in 2 minutes.", beside: true },
    "The files put back by the undo are kept on this computer. Next try in 10 minutes.",
    {
      pill: "Applied, not saved yet",
      dot: "dot pending",
      hero: "Applied, not saved yet",
      card,
      kept: "The files of the applied profile will be saved in 2 minutes.",
      beside: true,
    },
    "The files of the applied profile are kept on this computer. Next try in 10 minutes.",
    { pill: "Not saved yet", dot: "dot pending", hero: "Not saved yet", card, kept: "Your change will be saved in 2 minutes.", beside: true },
    "Your change is kept on this computer. Next try in 10 minutes.",
  ]);
  assert.deepEqual(page.errors, []);
});

test("a saved profile the server has not named yet is followed from the start, offline too", async () => {
  const unnamed = { id: 1, name: "" };
  const page = await browser.open({
    status: signedIn({ profile: unnamed, last_run: null, installs: [install("live", { error: NET })] }),
    answers: S.screenAnswers(),
  });
  await page.waitForSelector("#view .hero");
  const meta = () => page.textContent("#view .hero .muted");
  assert.deepEqual([await page.textContent("#pill-text"), await page.textContent("#view .hero h1")], ["Offline", "Offline"]);
  assert.equal(await meta(), "Your saved profile · Checked not yet · Desk");
  await emit(page, "status", signedIn({ profile: { id: 1, name: "Main" } }));
  assert.equal(await meta(), `Profile: Main · Checked ${await page.evaluate(() => ago(1770000000))} · Desk`);
  assert.equal(await page.textContent("#pill-text"), "All saved");
  assert.deepEqual(page.errors, []);
});

test("the pill says no profile is followed: nothing is being backed up", async () => {
  const page = await browser.open({ status: signedIn({ profile: null, needs_profile: true }), answers: S.screenAnswers() });
  await page.waitForSelector("#view [data-choice]");
  assert.equal(await page.textContent("#pill-text"), "No profile");
  assert.equal(await page.getAttribute(".pill .dot", "class"), "dot alert");
});

test("a screen waiting on the server shows it waits, says so past the limit, and offers another try on failure", async () => {
  const page = await browser.open({ clock: NOW, status: signedIn(), answers: { ...S.screenAnswers(), profiles: HELD("profiles") } });
  await page.click('nav .tab[data-view="profiles"]');
  await waitHeld(page, "profiles");
  const spot = () => page.evaluate(() => [$("#view [data-wait]").textContent, $("#view [data-wait]").getAttribute("aria-busy")]);
  assert.deepEqual(await spot(), ["…", "true"]);
  await page.clock.runFor(14000);
  assert.deepEqual(await spot(), ["…", "true"]);
  await page.clock.runFor(1500);
  // The wait is the server's, and the line says so.
  assert.deepEqual(await spot(), ["The server is taking longer than usual to answer. Still waiting…", "true"]);
  await page.evaluate(() => window.__held.profiles[0].err({ code: "network", detail: "" }));
  await page.waitForSelector("#view [data-wait] [data-retry]");
  assert.equal(await page.textContent("#view [data-wait] p"), "This could not be loaded.");
  assert.equal(await page.isVisible("#toast"), false);
  await page.click("#view [data-retry]");
  await waitHeld(page, "profiles", 2);
  await page.evaluate(() => window.__held.profiles[1].ok({ profiles: [], current: null }));
  await page.waitForSelector("#pf-name");

  // The history says it loads, then what it could not load.
  const hist = await browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), history: HELD("history") } });
  await hist.click('nav .tab[data-view="history"]');
  await waitHeld(hist, "history");
  assert.equal(await hist.textContent("#versions"), "Loading versions…");
  await hist.evaluate(() => window.__held.history[0].err({ code: "network", detail: "" }));
  await hist.waitForSelector("#versions [data-retry]");
  assert.doesNotMatch(await hist.textContent("#versions"), /No versions yet/);
  assert.deepEqual([page.errors, hist.errors], [[], []]);
});

test("paused, home promises no next run; a market search that failed says so in the empty list", async () => {
  const page = await browser.open({
    status: signedIn({ paused: true, pending: true, next_run: null, installs: [install("live", { error: NET })] }),
    answers: { ...S.screenAnswers(), market_search: { err: NET } },
  });
  await page.waitForSelector("#save-now");
  assert.equal(await page.locator("#kept").count(), 0);
  assert.equal(await page.textContent("#pill-text"), "Paused");
  await page.click('nav .tab[data-view="market"]');
  await page.waitForSelector("#mk-list [data-retry]");
  assert.match(await page.textContent("#mk-list"), /^This could not be loaded\./);
  assert.equal(await page.isVisible("#toast"), false);
  assert.deepEqual(page.errors, []);
});

test("a history asked for again after a pin keeps the list on show when the new answer fails", async () => {
  const page = await browser.open({
    status: signedIn(),
    answers: {
      ...S.screenAnswers(),
      history: `(() => { let n = 0; return () => n++ === 0 ? { ok: [1, 2, 3].map((id) => ({ id, created_at: 1770000000 - id, device_name: "Desk", reason: "change", lines: ["x"], current: false, pinned: false })) } : { err: { code: "network", detail: "" } }; })()`,
    },
  });
  await page.click('nav .tab[data-view="history"]');
  await page.waitForSelector('[data-version="3"]');
  await page.click('[data-version="2"] [data-pin]');
  await page.waitForSelector("#toast:not([hidden])");
  assert.equal(await page.textContent("#toast"), "No connection to Orvel Backup. Try again once it is back.");
  assert.equal(await page.locator("#versions .version").count(), 3);
  assert.equal(await page.locator("#versions [data-wait]").count(), 0);
  assert.deepEqual(page.errors, []);
});

test("screenshots of the changed screens in four languages", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    const offline = signedIn({ pending: true, next_run: SECS + 600, installs: [install("live", { last: NOTHING, error: NET })] });
    const page = await browser.open({
      clock: NOW,
      viewport: { width: 940, height: 1100 },
      settings: { lang },
      status: offline,
      answers: { ...S.screenAnswers(), history: { err: NET } },
    });
    await page.clock.pauseAt(PAUSE);
    await page.waitForSelector("#kept");
    await page.screenshot({ path: artifact(`waits-home-offline-${lang}.png`), fullPage: true });
    await page.click('nav .tab[data-view="history"]');
    await page.waitForSelector("#versions [data-retry]");
    await page.screenshot({ path: artifact(`waits-history-failed-${lang}.png`), fullPage: true });
    await emit(page, "status", signedIn({ pending: true, next_run: SECS + 120 }));
    await page.click('nav .tab[data-view="home"]');
    await page.waitForSelector("#kept");
    await page.screenshot({ path: artifact(`waits-home-pending-${lang}.png`), fullPage: true });
    const choose = await browser.open({ settings: { lang }, status: signedIn({ profile: null, needs_profile: true }), answers: S.screenAnswers() });
    await choose.waitForSelector("#pf-name");
    await choose.click('nav .tab[data-view="account"]');
    await choose.waitForSelector("#logout");
    await choose.screenshot({ path: artifact(`waits-choice-account-${lang}.png`) });
    await choose.click('nav .tab[data-view="home"]');
    await choose.waitForSelector("#pf-name");
    await choose.screenshot({ path: artifact(`waits-choice-home-${lang}.png`) });
    assert.deepEqual([page.errors, choose.errors], [[], []]);
  }
});

test("screenshots of a silent server, the program's writes waiting, an unnamed profile and a refreshed history, in four languages", async () => {
  const saved = (version) => ({ installs: [install("live", { last: { outcome: "saved", version, changes: [], first: false } })] });
  for (const width of [940, 760]) {
    for (const lang of ["pt", "en", "es", "pl"]) {
      const shot = (name) => artifact(`status-${name}-${lang}-${width}.png`);
      const page = await browser.open({
        clock: NOW,
        // Tall enough that home shows the line beside "Save now".
        viewport: { width, height: 1100 },
        settings: { lang },
        status: signedIn({ profile: { id: 1, name: "" }, last_run: null, installs: [install("live", { last: NOTHING, error: NET })] }),
        answers: {
          ...S.screenAnswers(),
          history: `(a) => {
            const list = window.__versions;
            const from = a.before === null ? 0 : list.findIndex((v) => v.id === a.before) + 1;
            return { ok: list.slice(from, from + 50) };
          }`,
        },
      });
      // Within the window, and the pill within the navigation.
      const fits = async (what) => {
        const ok = await page.evaluate(() => {
          const nav = $("nav").getBoundingClientRect();
          const pill = $(".pill").getBoundingClientRect();
          const text = $("#pill-text");
          return [
            document.scrollingElement.scrollWidth <= innerWidth && $("main").scrollWidth <= $("main").clientWidth,
            pill.right <= nav.right + 0.5 && text.scrollWidth <= text.clientWidth + 0.5,
          ];
        });
        assert.deepEqual(ok, [true, true], `${lang} ${width}px: ${what}`);
      };
      const send = (over) => emit(page, "status", signedIn(over));
      await page.waitForSelector("#view .hero");
      await fits("an unnamed profile");
      await page.screenshot({ path: shot("unnamed-profile") });
      await send({ pending: true, working: true, installs: [install("live", { last: NOTHING })] });
      await page.clock.runFor(21000);
      await page.waitForSelector("#kept");
      await fits("a silent server");
      await page.screenshot({ path: shot("silent-server") });
      await page.clock.pauseAt(PAUSE);
      for (const from of ["undo", "market"]) {
        await send({ pending: true, pending_from: from, next_run: SECS + 120, installs: [install("live", { last: NOTHING })] });
        await page.waitForSelector("#kept");
        await fits(`${from} waiting`);
        await page.screenshot({ path: shot(`${from}-pending`) });
      }
      await page.evaluate((list) => (window.__versions = list), [S.version(2, { current: true }), S.version(3)]);
      await send(saved(2));
      await page.click('nav .tab[data-view="history"]');
      await page.waitForSelector('[data-version="2"] .badge.here');
      await page.evaluate((v) => {
        for (const old of window.__versions) old.current = false;
        window.__versions.unshift(v);
      }, S.version(1, { current: true, created_at: SECS - 60, lines: ["Hotkey set “Main”: F1 now casts a spell"] }));
      await send(saved(1));
      await page.waitForSelector('[data-version="1"] .badge.here');
      await fits("a refreshed history");
      await page.screenshot({ path: shot("history-refreshed") });
      assert.deepEqual(page.errors, [], `${lang} ${width}px`);
    }
  }
});

test("an action the work line runs says, behind a backup under way, that it waits, naming itself, and the server once that backup waits on it", async () => {
  const working = (over = {}) => signedIn({ working: true, installs: [install("live", { last: NOTHING })], ...over });
  const page = await browser.open({ clock: NOW, status: working(), answers: { ...S.screenAnswers(), go_back: HELD("go_back"), undo: HELD("undo") } });
  await page.clock.pauseAt(PAUSE);
  const shown = () => toastShown(page);
  const yes = () => confirm(page);
  await page.click('nav .tab[data-view="history"]');
  await page.waitForSelector('[data-version="2"] [data-back]');
  // The backup under way has just moved: it is not silent.
  await emit(page, "status", working({ activity: { what: "files", done: 1, total: 3, bytes: 10 } }));
  await page.click('[data-version="2"] [data-back]');
  await yes();
  await waitHeld(page, "go_back");
  assert.equal(await shown(), null);  // a moment behind it says nothing
  await page.clock.runFor(1100);
  const waits = "“Go back to this one” waits for the backup under way and starts right after it.";
  assert.equal(await shown(), waits);
  await page.clock.runFor(5000);
  assert.equal(await shown(), waits);  // it stays while the action waits
  await page.clock.runFor(16000);
  assert.equal(await shown(), "“Go back to this one” waits for the backup under way, which is waiting for the server to answer. It starts as soon as that backup ends.");
  // The answer takes the words back and tells what was done.
  await page.evaluate(() => window.__held.go_back[0].ok({ outcome: "restored", version: 2, from: "Desk" }));
  await page.waitForFunction(() => /^Done: Orvel is as it was/.test($("#toast").textContent));

  // With no backup under way the action waits for nothing and says nothing;
  // once a backup starts ahead of it, it says so.
  await emit(page, "status", signedIn({ installs: [install("live", { last: NOTHING })] }));
  await page.clock.runFor(3000);
  await page.click("#undo");
  await yes();
  await waitHeld(page, "undo");
  await page.clock.runFor(1500);
  assert.equal(await shown(), null);
  await emit(page, "status", working());
  await page.clock.runFor(600);
  assert.equal(await shown(), "“Undo the last change made by the app” waits for the backup under way and starts right after it.");
  await page.evaluate(() => window.__held.undo[0].ok({ undone: true }));
  await page.waitForFunction(() => $("#toast").textContent === "Undone: Orvel is back as it was.");
  assert.deepEqual(page.errors, []);
});

test("an action that needs the server says, once the server has been silent a while, that it waits for it; an undo never does", async () => {
  const status = () => signedIn({ installs: [install("live", { last: NOTHING })] });
  const texts = {
    pt: "“{action}” está esperando o servidor responder e segue assim que ele responder.",
    en: "“{action}” is waiting for the server to answer and goes on as soon as it does.",
    es: "“{action}” está esperando a que el servidor responda y sigue en cuanto responda.",
    pl: "„{action}” czeka na odpowiedź serwera. Ruszy dalej, gdy tylko serwer odpowie.",
  };
  for (const lang of ["pt", "en", "es", "pl"]) {
    const page = await browser.open({ clock: NOW, settings: { lang }, status: status(), answers: { ...S.screenAnswers(), go_back: HELD("go_back"), undo: HELD("undo") } });
    await page.clock.pauseAt(PAUSE);
    const shown = () => toastShown(page);
    const yes = () => confirm(page);
    await page.click('nav .tab[data-view="history"]');
    await page.waitForSelector('[data-version="2"] [data-back]');
    const action = await page.evaluate(() => actionName($('[data-version="2"] [data-back]')));
    await page.click('[data-version="2"] [data-back]');
    await yes();
    await waitHeld(page, "go_back");
    // A slow answer is no silence.
    await page.clock.runFor(10000);
    assert.equal(await shown(), null, lang);
    await page.clock.runFor(11000);
    assert.equal(await shown(), texts[lang].replace("{action}", action), lang);
    await page.screenshot({ path: artifact(`action-waits-server-${lang}.png`) });
    await page.evaluate(() => window.__held.go_back[0].ok({ outcome: "restored", version: 2, from: "Desk" }));
    await page.waitForFunction((t) => $("#toast").textContent !== t, texts[lang].replace("{action}", action));
    if (lang === "en") {
      // An undo needs no server: however long it takes, that is not said of it.
      await page.clock.runFor(6000);
      await page.click("#undo");
      await yes();
      await waitHeld(page, "undo");
      await page.clock.runFor(30000);
      assert.equal(await shown(), null);
      await page.evaluate(() => window.__held.undo[0].ok({ undone: true }));
    }
    assert.deepEqual(page.errors, [], lang);
  }
});
