// Controls and formatters, in the page as the web view runs it.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile } = require("./harness");

const NOW = new Date("2026-03-10T12:00:00Z").getTime();
const browser = browserForFile();

test("esc turns the five special characters into entities and missing values into nothing", async () => {
  const page = await browser.open();
  const got = await page.evaluate(() => [esc(null), esc(undefined), esc(0), esc(`&<>"'`), esc("plain")]);
  assert.deepEqual(got, ["", "", "0", "&amp;&lt;&gt;&quot;&#39;", "plain"]);
});

test("sizes follow the page language's number format", async () => {
  const page = await browser.open();
  const MB = 1024 * 1024;
  const en = await page.evaluate(
    (MB) => [0, null, undefined, 1023, 1024, 1536, 1.5 * MB, 9.96 * MB, 10.4 * MB, MB, 3 * 1024 * MB, 2048 * 1024 ** 4].map((n) => fmtBytes(n)),
    MB,
  );
  assert.deepEqual(en, ["0 MB", "0 MB", "0 MB", "1,023 B", "1 KB", "2 KB", "1.5 MB", "10 MB", "10 MB", "1 MB", "3 GB", "2,048 TB"]);
  const pt = await page.evaluate(() => {
    setLang("pt");
    return [fmtBytes(1.5 * 1024 * 1024), fmtBytes(1023), fmtMB(10)];
  });
  assert.deepEqual(pt, ["1,5 MB", "1.023 B", "10 MB"]);
});

test("times read as the language's relative words and dates", async () => {
  const page = await browser.open({ clock: NOW });
  // Stopped, so a slow machine cannot push a case across a rounding edge.
  await page.clock.pauseAt(NOW + 60000);
  const now = NOW / 1000;
  const en = await page.evaluate(() => {
    const now = Date.now() / 1000;
    return [ago(now - 30), ago(now - 90), ago(now - 36 * 3600), ago(0), ago(), ago(now - 400 * 86400), ago(now + 7200), ago(now - 150)];
  });
  assert.deepEqual(en, ["now", "1 minute ago", "yesterday", "not yet", "not yet", "400 days ago", "in 2 hours", "2 minutes ago"]);
  const when = await page.evaluate((now) => fmtWhen(now), now);
  assert.equal(when, "Mar 10, 2026, 12:00 PM");
  const pt = await page.evaluate(() => {
    setLang("pt");
    const now = Date.now() / 1000;
    return [ago(now - 36 * 3600), ago(now - 30)];
  });
  assert.deepEqual(pt, ["ontem", "agora"]);
  await page.clock.resume();
});

// Written by hand, numbers and relative times must read exactly as Intl
// wrote them (the web view's ICU 72): rounding on the shortest form, each
// language's grouping (none below 10,000 in es and pl, a no-break space in
// pl), the words for near days and Polish's three counted forms.
test("numbers and relative times read as Intl writes them, in all four languages", async () => {
  const page = await browser.open();
  const numbers = [[1.15, 1], [9.96, 1], [1023, 0], [12345.25, 1], [2048, 0]];
  const times = [[-2, "day"], [-1, "day"], [1, "day"], [2, "day"], [-3, "day"], [1, "hour"], [-1, "minute"],
    [-2, "minute"], [-5, "minute"], [-12, "minute"], [-22, "minute"], [21, "hour"], [-1234, "day"]];
  const expected = {
    en: [["1.2", "10", "1,023", "12,345.3", "2,048"],
      ["2 days ago", "yesterday", "tomorrow", "in 2 days", "3 days ago", "in 1 hour", "1 minute ago", "2 minutes ago",
        "5 minutes ago", "12 minutes ago", "22 minutes ago", "in 21 hours", "1,234 days ago"]],
    pt: [["1,2", "10", "1.023", "12.345,3", "2.048"],
      ["anteontem", "ontem", "amanhã", "depois de amanhã", "há 3 dias", "em 1 hora", "há 1 minuto", "há 2 minutos",
        "há 5 minutos", "há 12 minutos", "há 22 minutos", "em 21 horas", "há 1.234 dias"]],
    es: [["1,2", "10", "1023", "12.345,3", "2048"],
      ["anteayer", "ayer", "mañana", "pasado mañana", "hace 3 días", "dentro de 1 hora", "hace 1 minuto", "hace 2 minutos",
        "hace 5 minutos", "hace 12 minutos", "hace 22 minutos", "dentro de 21 horas", "hace 1234 días"]],
    pl: [["1,2", "10", "1023", "12\u00a0345,3", "2048"],
      ["przedwczoraj", "wczoraj", "jutro", "pojutrze", "3 dni temu", "za 1 godzinę", "1 minutę temu", "2 minuty temu",
        "5 minut temu", "12 minut temu", "22 minuty temu", "za 21 godzin", "1234 dni temu"]],
  };
  for (const [lang, want] of Object.entries(expected)) {
    const got = await page.evaluate(
      ([lang, numbers, times]) => {
        setLang(lang);
        return [numbers.map(([n, d]) => fmtNumber(n, d)), times.map(([v, u]) => relativeTime(v, u))];
      },
      [lang, numbers, times],
    );
    assert.deepEqual(got, want, lang);
  }
});

test("the toast shows the newest message and hides 2600 ms after the latest call", async () => {
  const page = await browser.open({ clock: NOW });
  // Time moves only when the test says, however busy the machine is.
  await page.clock.pauseAt(NOW + 60000);
  await page.evaluate(() => toast("first"));
  await page.clock.runFor(2000);
  await page.evaluate(() => toast("second"));
  assert.equal(await page.textContent("#toast"), "second");
  await page.clock.runFor(2000);
  assert.equal(await page.isVisible("#toast"), true, "the first call's timer was cancelled");
  await page.clock.runFor(700);
  assert.equal(await page.isVisible("#toast"), false);
});

test("act disables its button, reports a failure and rethrows it; quiet swallows", async () => {
  const page = await browser.open();
  const got = await page.evaluate(async () => {
    document.body.insertAdjacentHTML("beforeend", '<button id="b">go</button><p id="m">old</p>');
    const b = $("#b");
    let during = null;
    const failing = () => {
      during = b.disabled;
      return Promise.reject({ code: "bad_code", detail: "" });
    };
    const toastErr = await act(b, failing, null).then(() => "resolved", (e) => e.code);
    const toastText = $("#toast").textContent;
    const lineErr = await act(b, () => Promise.reject({ code: "zzz" }), $("#m")).catch((e) => e.code);
    const ok = await act(b, async () => 7, $("#m"));
    return { during, after: b.disabled, toastErr, toastText, lineErr, line: $("#m").textContent, ok, q: await quiet(Promise.reject(1)) };
  });
  assert.deepEqual(got, {
    during: true,
    after: false,
    toastErr: "bad_code",
    toastText: "Wrong or expired code.",
    lineErr: "zzz",
    line: "",
    ok: 7,
    q: undefined,
  });
});

test("ask settles with the button pressed and ignores the backdrop", async () => {
  const page = await browser.open();
  await page.evaluate(() => {
    window.answer = "pending";
    ask("Sure?", "Yes").then((v) => (window.answer = v));
  });
  await page.click(".overlay", { position: { x: 5, y: 5 } });
  assert.equal(await page.evaluate(() => window.answer), "pending");
  assert.equal(await page.textContent('#modal [data-a="0"]'), "Back");
  await page.click('#modal [data-a="0"]');
  assert.equal(await page.evaluate(() => window.answer), false);
  assert.equal(await page.isVisible("#modal"), false);
  await page.evaluate(() => {
    ask("Again?", "Do it", "No").then((v) => (window.answer = v));
  });
  await page.click('#modal [data-a="1"]');
  assert.equal(await page.evaluate(() => window.answer), true);
});

test("an info button opens its tip in its host and a second click closes it", async () => {
  const page = await browser.open();
  await page.evaluate(() => {
    document.body.insertAdjacentHTML("afterbegin", `<div id="host" data-tiphost><h2>Title <span>${info("Why <b>this</b>")}</span></h2></div>`);
  });
  await page.click("button.info");
  assert.equal(await page.getAttribute("button.info", "aria-expanded"), "true");
  assert.equal(await page.textContent("#host > .tip"), "Why <b>this</b>");
  assert.equal(await page.locator("#host b").count(), 0);
  await page.click("button.info");
  assert.equal(await page.getAttribute("button.info", "aria-expanded"), "false");
  assert.equal(await page.locator(".tip").count(), 0);
});

test("notify sends only with permission, asking for it each time", async () => {
  const page = await browser.open({ permission: false });
  await page.evaluate(() => notify("T", "B"));
  assert.deepEqual(await page.evaluate(() => window.__notes), []);
  await page.evaluate(() => {
    window.__permission = true;
    return notify("T", "B");
  });
  assert.deepEqual(await page.evaluate(() => window.__notes), [{ title: "T", body: "B" }]);
});

test("openUrl goes through the shell's opener; copy reports through a toast", async () => {
  const page = await browser.open();
  await page.evaluate(() => openUrl("https://example.invalid/x"));
  await page.waitForFunction(() => window.__opened.length === 1);
  assert.deepEqual(await page.evaluate(() => window.__opened), ["https://example.invalid/x"]);
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.evaluate(() => copy("ABC"));
  await page.waitForFunction(() => $("#toast").textContent === "Copied.");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "ABC");
});
