// Smaller things a user meets on the way: the publish form's check line goes
// once what it asks for is done; the two-step badge says On while the new
// recovery codes are on show; a toast never covers the button it reports on;
// one focus colour, the theme's; picking a tab never moves another, in any
// language; an address no browser opened is shown, ready to copy.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, artifact } = require("./harness");
const { signedIn } = require("./fixtures");
const S = require("./screen_standin");
const { local } = require("./market_forms");

const browser = browserForFile();

const open = (over = {}, more = {}) =>
  browser.open({ status: signedIn(), answers: { ...S.screenAnswers(), market_local: { ok: [local("live")] }, ...over }, ...more });
const goTo = async (page, view, ready) => {
  await page.click(`nav .tab[data-view="${view}"]`);
  await page.waitForSelector(ready);
};

test("the publish form's check line goes once the part, the set or the character it asks for is picked", async () => {
  const page = await open();
  await goTo(page, "market", "#mk-publish");
  await page.click("#mk-publish");
  await page.waitForSelector("#pf-go");
  const line = () => page.textContent("#pf-err");
  await page.click("#pf-go");
  assert.equal(await line(), "Choose at least one part.");
  await page.check('[data-mpart="options"]');
  assert.equal(await line(), "");

  await page.check('[data-mpart="hotkeys"]');
  for (const set of ["Main", "PvP", "Boss"]) await page.uncheck(`[data-set="${set}"]`);
  await page.click("#pf-go");
  assert.equal(await line(), "Choose at least one hotkey set.");
  // Another change that leaves no set ticked keeps the sentence.
  await page.uncheck('[data-mpart="options"]');
  assert.equal(await line(), "Choose at least one hotkey set.");
  await page.check('[data-set="PvP"]');
  assert.equal(await line(), "");
  assert.deepEqual(page.errors, []);
});

test("the two-step badge says On as soon as the recovery codes are on show", async () => {
  const page = await open();
  await goTo(page, "account", "#totp-btn");
  assert.equal(await page.textContent("#totp h2 .badge"), "Off");
  await page.click("#totp-btn");
  await page.fill("#totp-code", "123456");
  await page.click("#totp-ok");
  await page.waitForSelector("#save-codes");
  assert.equal(await page.textContent("#totp h2 .badge"), "On");
  assert.equal(await page.getAttribute("#totp h2 .badge", "class"), "badge here");
});

// Controls on show under the toast.
const underToast = (page) =>
  page.evaluate(() => {
    const a = $("#toast").getBoundingClientRect();
    return $$("button, input, select, textarea, a[href]")
      .filter((c) => c.getClientRects().length > 0)
      .filter((c) => {
        const b = c.getBoundingClientRect();
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
      })
      .map((c) => c.id || c.textContent.trim());
  });

test("a toast never covers the button whose outcome it tells, at the foot of the window or not", async () => {
  for (const width of [940, 760]) {
    const page = await open({}, { viewport: { width, height: 680 } });
    await goTo(page, "account", "#totp-btn");
    await page.click("#totp-btn");
    await page.fill("#totp-code", "123456");
    await page.click("#totp-ok");
    await page.waitForSelector("#save-codes");
    // The button sits at the foot of the window, where a toast starts.
    await page.evaluate(() => {
      const main = $("main");
      const b = $("#save-codes").getBoundingClientRect();
      const room = document.createElement("div");
      room.style.height = "700px";
      $("#view").appendChild(room);
      main.scrollTop += b.bottom - (window.innerHeight - 24);
    });
    await page.click("#save-codes");
    await page.waitForFunction(() => !$("#toast").hidden && /^Saved to /.test($("#toast").textContent));
    await page.screenshot({ path: artifact(`details-toast-${width}.png`) });
    assert.equal((await underToast(page)).includes("save-codes"), false, `${width}px`);

    // A toast with nothing under its usual place stays at the foot.
    await page.evaluate(() => ($("main").scrollTop = 0));
    await page.evaluate(() => toast("Saved."));
    assert.deepEqual(await underToast(page), [], `${width}px, at the top of the screen`);
    assert.equal(await page.evaluate(() => $("#toast").classList.contains("top")), false, `${width}px`);
  }
});

test("every control shows the keyboard focus in the theme's accent, in both themes", async () => {
  for (const scheme of ["dark", "light"]) {
    const page = await open({}, { colorScheme: scheme });
    await goTo(page, "profiles", "[data-rename]");
    await page.click("[data-rename]");
    const controls = [
      ["a button", "[data-save]"],
      ["the rename field", "[data-rename-field]"],
      ["a navigation tab", 'nav .tab[data-view="home"]'],
      ["the new profile's name", "#pf-name"],
    ];
    const rings = [];
    const ring = (sel) =>
      page.evaluate((sel) => {
        const el = $(sel);
        const probe = document.createElement("i");
        probe.style.color = getComputedStyle(document.documentElement).getPropertyValue("--gold").trim();
        document.body.appendChild(probe);
        const gold = getComputedStyle(probe).color;
        probe.remove();
        const st = getComputedStyle(el);
        return { style: st.outlineStyle, color: st.outlineColor, gold };
      }, sel);
    for (const [what, sel] of controls) {
      // Reached by the keyboard, as a keyboard user reaches it.
      await page.keyboard.press("Shift");
      await page.focus(sel);
      rings.push([what, await ring(sel)]);
    }
    await goTo(page, "market", "#view input[type=search]");
    await page.keyboard.press("Shift");
    await page.focus("#view input[type=search]");
    rings.push(["the market search", await ring("#view input[type=search]")]);
    await goTo(page, "account", "#device");
    await page.focus("#device");
    rings.push(["a form field", await ring("#device")]);
    for (const [what, r] of rings) {
      assert.equal(r.style, "solid", `${scheme}: ${what}`);
      assert.equal(r.color, r.gold, `${scheme}: ${what}`);
    }
  }
});

test("picking a tab moves no other tab and keeps every label on one line, in every language, wide and at 760 px", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    for (const width of [940, 760]) {
      const page = await open({}, { settings: { lang }, viewport: { width, height: 680 } });
      const views = await page.$$eval("nav .tab", (tabs) => tabs.filter((t) => t.getClientRects().length > 0).map((t) => t.dataset.view));
      const boxes = () =>
        page.$$eval("nav .tab", (tabs) =>
          tabs
            .filter((t) => t.getClientRects().length > 0)
            .map((t) => {
              const r = t.getBoundingClientRect();
              const line = parseFloat(getComputedStyle(t).lineHeight);
              const pad = parseFloat(getComputedStyle(t).paddingTop) + parseFloat(getComputedStyle(t).paddingBottom);
              return { view: t.dataset.view, box: [r.left, r.top, r.width, r.height].map(Math.round), lines: Math.round((r.height - pad) / line) };
            }),
        );
      let first = null;
      for (const view of views) {
        await page.click(`nav .tab[data-view="${view}"]`);
        await page.waitForFunction((v) => state.view === v, view);
        const now = await boxes();
        for (const b of now) assert.equal(b.lines, 1, `${lang} ${width}px: ${b.view} on show ${view}`);
        if (first === null) first = now;
        else assert.deepEqual(now, first, `${lang} ${width}px: tabs while ${view} is on show`);
        if (lang === "pt" && view === "space") await page.screenshot({ path: artifact(`details-tabs-pt-${width}.png`) });
      }
    }
  }
});

test("an address that no browser opened is shown in a dialog, ready to copy", async () => {
  const page = await open({ market_get: { ok: S.item(7) } }, { opens: false });
  await goTo(page, "market", '[data-open="1"]');
  await page.click('[data-open="1"]');
  await page.waitForSelector("#mk-site");
  await page.click("#mk-site");
  await page.waitForSelector("#modal:not([hidden]) #link-url");
  assert.match(await page.textContent("#dlg-title"), /^No browser opened this address\./);
  assert.equal(await page.inputValue("#link-url"), "https://orvelbackup.com/market/1");
  // The address has the focus, selected, so Ctrl+C copies it.
  assert.deepEqual(
    await page.evaluate(() => [document.activeElement.id, document.activeElement.selectionStart, document.activeElement.selectionEnd]),
    ["link-url", 0, "https://orvelbackup.com/market/1".length],
  );
  await page.screenshot({ path: artifact("details-link-not-opened.png") });
  await page.click("#link-ok");
  await page.waitForSelector("#modal", { state: "hidden" });
  assert.equal(await page.evaluate(() => document.activeElement.id), "mk-site");

  // Opened: nothing is shown.
  const fine = await open({ market_get: { ok: S.item(7) } });
  await goTo(fine, "market", '[data-open="1"]');
  await fine.click('[data-open="1"]');
  await fine.waitForSelector("#mk-site");
  await fine.click("#mk-site");
  await fine.waitForFunction(() => window.__opened.length === 1);
  await fine.evaluate(() => new Promise((r) => setTimeout(r, 50)));
  assert.equal(await fine.evaluate(() => $("#modal").hidden), true);
  assert.deepEqual(page.errors, []);
});

test("the changed screens in four languages and both themes: within the window, shot for a look", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    for (const scheme of ["dark", "light"]) {
      const shot = (name) => artifact(`details-${name}-${lang}-${scheme}.png`);
      const fits = (page, what) =>
        page.evaluate(() => document.scrollingElement.scrollWidth <= window.innerWidth).then((ok) => assert.ok(ok, `${lang} ${scheme}: ${what}`));
      const page = await open({ market_get: { ok: S.item(7) } }, { settings: { lang }, colorScheme: scheme, opens: false });

      await goTo(page, "account", "#logout");
      await page.click("#logout");
      await page.waitForSelector("#modal:not([hidden]) [data-a]");
      await fits(page, "sign-out question");
      await page.screenshot({ path: shot("question-logout") });
      await page.keyboard.press("Escape");
      await page.click("#totp-btn");
      await page.fill("#totp-code", "123456");
      await page.click("#totp-ok");
      await page.waitForSelector("#save-codes");
      await fits(page, "account");
      await page.screenshot({ path: shot("account-codes") });
      await page.evaluate(() => ($("main").scrollTop = 0));
      await page.screenshot({ path: shot("account-name") });

      await goTo(page, "profiles", "#pf-create");
      await page.fill("#pf-name", "main");
      await page.click('[data-profile="2"] [data-rename]');
      await page.fill('[data-profile="2"] [data-rename-field]', " MAIN ");
      await page.waitForFunction(() => $$("#view .error").filter((e) => e.textContent !== "").length === 2);
      await fits(page, "profiles");
      await page.screenshot({ path: shot("profiles"), fullPage: true });

      await goTo(page, "market", '[data-open="1"]');
      await page.click('[data-open="1"]');
      await page.waitForSelector("#mk-site");
      await page.click("#mk-site");
      await page.waitForSelector("#modal:not([hidden]) #link-url");
      await fits(page, "link dialog");
      await page.screenshot({ path: shot("link") });
      assert.deepEqual(page.errors, [], `${lang} ${scheme}`);
    }
  }
});
