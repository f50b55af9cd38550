// Every screen in the four languages, wide and at 760 px: no status pill, tab,
// button or label cuts its text (its content is never wider than its box),
// every status the pill can show fits, and a screenshot of each screen in each
// language lands in build/page-artifacts.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, artifact } = require("./harness");
const { openSignedIn, tourSignedIn, tourChoice, tourSignedOut } = require("./tour");

const browser = browserForFile();

// Boxes whose text is cut: content wider than the box itself.
const cut = (page) =>
  page.evaluate(() =>
    $$(".pill, #pill-text, nav .tab, .tabs button, button, .btn, label, .chip, .badge")
      .filter((el) => el.getClientRects().length > 0 && el.scrollWidth > el.clientWidth)
      .map((el) => `${el.tagName.toLowerCase()}${el.id ? "#" + el.id : ""}.${el.className}: “${el.textContent.trim()}”`),
  );

// The pill with each of its statuses in turn.
const pillStatuses = (page) =>
  page.evaluate(() => {
    const installs = [{ channel: "live", needs_choice: null, error: null }];
    const statuses = [
      { installs: [] },
      { installs: [{ channel: "live", needs_choice: { outcome: "needs_choice" } }] },
      { installs, paused: true },
      { installs, working: true },
      { installs: [{ channel: "live", error: { code: "network" } }] },
      { installs },
    ];
    const cutNow = [];
    for (const st of statuses) {
      renderPill(st);
      for (const el of [$(".pill"), $("#pill-text")]) if (el.scrollWidth > el.clientWidth) cutNow.push($("#pill-text").textContent);
    }
    renderPill(state.status);
    return cutNow;
  });

const LANGS = ["pt", "en", "es", "pl"];

for (const lang of LANGS) {
  test(`${lang}: no screen cuts a pill, tab, button or label, wide or at 760 px`, async () => {
    for (const width of [940, 760]) {
      const more = { colorScheme: "dark", viewport: { width, height: 680 }, settings: { lang } };
      const shoot = width === 940;
      const where = (screen) => `${lang} ${screen} ${width}px`;
      const look = async (page, screen) => {
        assert.deepEqual(await cut(page), [], where(screen));
        if (screen === "home") assert.deepEqual(await pillStatuses(page), [], where("pill"));
        if (shoot) await page.screenshot({ path: artifact(`lang-${lang}-${screen}.png`), fullPage: true });
      };
      const page = await openSignedIn(browser, { more });
      assert.equal(await page.evaluate(() => LANG), lang);
      await tourSignedIn(page, (screen) => look(page, screen));
      await tourChoice(browser, { more }, look);
      await tourSignedOut(browser, { more }, look);
    }
  });
}

test("an (i) sits right after its label, and its tip opens below the row without moving the switch", async () => {
  const page = await openSignedIn(browser, { more: { viewport: { width: 940, height: 900 } } });
  const rows = async (selector) =>
    page.evaluate((sel) => {
      // Boxes within the row, so scrolling the screen changes none of them.
      let base = null;
      const box = (el) => {
        const r = el.getBoundingClientRect();
        return { left: Math.round(r.left - base.left), top: Math.round(r.top - base.top), right: Math.round(r.right - base.left), bottom: Math.round(r.bottom - base.top) };
      };
      return $$(sel).map((row) => ((base = row.getBoundingClientRect()), {
        name: box($(".name", row)),
        info: box($(".info", row)),
        switch: $(".switch", row) ? box($(".switch", row)) : null,
        tip: $(".tip", row) ? box($(".tip", row)) : null,
      }));
    }, selector);
  // Each row's tip in turn: opening it moves nothing in its own row.
  const check = async (selector) => {
    const n = (await rows(selector)).length;
    assert.ok(n > 0, selector);
    for (let i = 0; i < n; i++) {
      const before = (await rows(selector))[i];
      assert.ok(before.info.left - before.name.right <= 13, `${selector} ${i}: the (i) right after its label`);
      await page.locator(`${selector} .info`).nth(i).click();
      const after = (await rows(selector))[i];
      assert.deepEqual([after.name, after.info, after.switch], [before.name, before.info, before.switch], `${selector} ${i}`);
      assert.ok(after.tip && after.tip.top >= after.info.bottom, `${selector} ${i}: the tip below its row`);
    }
  };
  await page.click('nav .tab[data-view="choice"]');
  await page.waitForSelector("#parts .opt .info");
  await check("#parts .opt");
  await check("#view .card:last-child .opt");
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#autostart", { state: "attached" });
  await check("#view .opt[data-tiphost]");
});

test("native controls follow the palette: colour scheme and accent per theme", async () => {
  for (const [scheme, want] of [["dark", ["dark", "rgb(217, 178, 95)"]], ["light", ["light", "rgb(154, 111, 28)"]]]) {
    const page = await openSignedIn(browser, { more: { colorScheme: scheme } });
    const got = await page.evaluate(() => {
      const root = getComputedStyle(document.documentElement);
      return [root.colorScheme, root.accentColor];
    });
    assert.deepEqual(got, want, scheme);
    // Tick boxes are the page's own, on the palette's ground, not the web view's white.
    await page.evaluate(() => closeDialog());
    await page.waitForSelector("#cl-remember");
    const box = await page.evaluate(() => [getComputedStyle($("#cl-remember")).appearance, getComputedStyle($("#cl-remember")).backgroundColor]);
    assert.deepEqual(box, ["none", scheme === "dark" ? "rgb(15, 17, 20)" : "rgb(239, 233, 220)"], scheme);
    await page.keyboard.press("Escape");
    // A fixed theme wins over the system's.
    await page.evaluate((s) => applyTheme(s === "dark" ? "light" : "dark"), scheme);
    const fixed = await page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
    assert.equal(fixed, scheme === "dark" ? "light" : "dark");
  }
});
