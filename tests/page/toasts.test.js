// Every toast that a button raises, against the screen stand-in, at the
// window's width and at the narrow layout's: once the screen it reports on
// has settled (a list asked again, an item's page drawn again), the toast's
// box meets no control that can be seen and used.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, artifact, emit } = require("./harness");
const { signedIn, install } = require("./fixtures");
const S = require("./screen_standin");
const { local } = require("./market_forms");

const browser = browserForFile();

const NET = { err: { code: "network", detail: "" } };
const SILENT = { err: { code: "timeout", detail: "tempo esgotado: 120000 ms" } };
const yes = (p) => p.click('#modal:not([hidden]) [data-a="1"]');
const goTo = async (page, view, ready) => {
  await page.click(`nav .tab[data-view="${view}"]`);
  await page.waitForSelector(ready, { state: "attached" });
};
// Scrolls the screen so that the control sits at the foot of the window, where a toast starts.
const toFoot = (page, sel) =>
  page.evaluate((s) => {
    const main = $("main");
    main.scrollTop += $(s).getBoundingClientRect().bottom - (window.innerHeight - 24);
  }, sel);
// Makes the window as high as puts the control at its foot, the screen scrolled to its top.
const fitFoot = async (page, sel) => {
  const bottom = await page.evaluate((s) => $(s).getBoundingClientRect().bottom + $("main").scrollTop, sel);
  await page.setViewportSize({ width: page.viewportSize().width, height: Math.ceil(bottom + 24) });
};
const itemPage = async (page) => {
  await goTo(page, "market", '[data-open="1"]');
  await page.click('[data-open="1"]');
  await page.waitForSelector("#mk-apply");
};
const mine = { market_get: { ok: S.item(7, { mine: true }) } };
// A history of twelve versions that, asked again, holds one more: the list
// grows under the toast right after it is shown.
const growing = {
  history: `(() => {
    let n = 0;
    const list = ${JSON.stringify(Array.from({ length: 13 }, (_, i) => S.version(13 - i, { current: i === 1 })))};
    return () => ({ ok: n++ === 0 ? list.slice(1) : list });
  })()`,
};
const goBack = (id) => async (p) => {
  await goTo(p, "history", `[data-version="${id}"] [data-back]`);
  await toFoot(p, `[data-version="${id}"] [data-back]`);
  await p.click(`[data-version="${id}"] [data-back]`);
  await yes(p);
};

// [what, answers, steps, how the toast starts]
const CASES = [
  ["save now", {}, (p) => p.click("#save-now"), "Saving…"],
  ["pause, refused", { set_paused: NET }, (p) => p.click("#pause"), "“Pause” was not done"],
  ["go back", growing, goBack(2), "Done: Orvel is as it was"],
  ["go back while Orvel runs", { ...growing, go_back: { ok: { outcome: "waiting_client" } } }, goBack(3), "Close Orvel first."],
  ["undo", growing, async (p) => {
    await goTo(p, "history", "#undo");
    await p.click("#undo");
    await yes(p);
  }, "Undone"],
  ["pin, refused", { ...growing, pin: NET }, async (p) => {
    await goTo(p, "history", '[data-version="3"] [data-pin]');
    await toFoot(p, '[data-version="3"] [data-pin]');
    await p.click('[data-version="3"] [data-pin]');
  }, "“Pin” was not done"],
  ["use a profile", {}, async (p) => {
    await goTo(p, "profiles", '[data-use="2"]');
    await p.click('[data-use="2"]');
    await yes(p);
  }, "Done"],
  ["duplicate a profile", {}, async (p) => {
    await goTo(p, "profiles", '[data-dup="1"]');
    await p.click('[data-dup="1"]');
  }, "Profile duplicated."],
  ["create a profile", {}, async (p) => {
    await goTo(p, "profiles", "#pf-name");
    await p.fill("#pf-name", "Evening set");
    await p.click("#pf-create");
  }, "Done"],
  ["what to back up", {}, async (p) => {
    await goTo(p, "choice", '[data-part="minimap"]');
    await p.click('.switch:has([data-part="minimap"])');
  }, "Saved"],
  ["remove a character, refused", { remove_character: NET }, async (p) => {
    await goTo(p, "space", "[data-unverify]");
    await p.click("[data-unverify]");
  }, "“Remove” was not done"],
  ["check for updates", {}, async (p) => {
    await goTo(p, "account", "#check-update");
    await toFoot(p, "#check-update");
    await p.click("#check-update");
  }, "You already have"],
  ["start with the system", {}, async (p) => {
    await goTo(p, "account", "#autostart");
    await p.click(".switch:has(#autostart)");
  }, "Saved."],
  ["change the e-mail", {}, async (p) => {
    await goTo(p, "account", "#em-btn");
    await p.fill("#em-pw", "password1");
    await toFoot(p, "#em-btn");
    await p.click("#em-btn");
  }, "Saved."],
  ["revoke a computer, refused", { revoke_device: NET }, async (p) => {
    await goTo(p, "account", "[data-revoke]");
    await p.click("[data-revoke]");
    await yes(p);
  }, "“Remove” was not done"],
  ["attach an item", {}, async (p) => {
    await itemPage(p);
    await p.click("#mk-attach");
  }, "Added to your account."],
  ["fork an item", {}, async (p) => {
    await itemPage(p);
    await p.click("#mk-fork");
  }, "Copy created"],
  ["like an item, refused", { market_like: NET }, async (p) => {
    await itemPage(p);
    await p.click("#mk-like");
  }, "“Like” was not done"],
  ["delete an item", mine, async (p) => {
    await itemPage(p);
    await p.click("#mk-delete");
    await yes(p);
  }, "Deleted"],
  ["save an item's details", mine, async (p) => {
    await itemPage(p);
    // The window ends just under "Update from this computer", which the item's page, drawn again, puts under the toast's first place.
    await fitFoot(p, "#mk-update");
    await p.click("#mk-edit");
    await p.waitForSelector("#pf-go");
    await p.click("#pf-go");
  }, "Saved."],
  ["update an item's content", { ...mine, market_publish: { ok: 7 } }, async (p) => {
    await itemPage(p);
    await p.click("#mk-update");
    await p.waitForSelector("#pf-go");
    await p.click("#pf-go");
  }, "Updated"],
  ["apply an item", {}, async (p) => {
    await itemPage(p);
    await p.click("#mk-apply");
    await p.click("#ap-go");
  }, "Profile applied"],
];

// Controls on show that the toast's box meets: the part of each that can be
// seen (inside the window and the screen or dialog that scrolls it), enabled.
const underToast = (page) =>
  page.evaluate(() => {
    const a = $("#toast").getBoundingClientRect();
    const modal = $("#modal");
    return $$("button, input, select, textarea, a[href], [tabindex]", modal.hidden ? document : modal)
      .filter((c) => c !== $("#toast") && !c.disabled && c.tabIndex >= 0 && c.getClientRects().length > 0)
      .filter((c) => {
        const r = c.getBoundingClientRect();
        let [left, top, right, bottom] = [Math.max(r.left, 0), Math.max(r.top, 0), Math.min(r.right, innerWidth), Math.min(r.bottom, innerHeight)];
        const host = c.parentElement.closest("main, .overlay > .card");
        if (host) {
          const h = host.getBoundingClientRect();
          [left, top, right, bottom] = [Math.max(left, h.left), Math.max(top, h.top), Math.min(right, h.right), Math.min(bottom, h.bottom)];
        }
        return right > left && bottom > top && a.left < right && left < a.right && a.top < bottom && top < a.bottom;
      })
      .map((c) => c.id || c.getAttribute("data-view") || c.textContent.trim());
  });

// The screen has drawn what followed the action, and the toast has found its place.
const settled = (page) =>
  page.evaluate(
    () =>
      new Promise((resolve) => {
        setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(resolve)), 200);
      }),
  );

test("a toast a button raises meets no control once its screen has settled, at 940 and 760 px", async () => {
  for (const width of [940, 760]) {
    for (const [what, answers, steps, start] of CASES) {
      const page = await browser.open({
        status: signedIn(),
        viewport: { width, height: 680 },
        answers: { ...S.screenAnswers(), market_local: { ok: [local("live")] }, ...answers },
      });
      await steps(page);
      await page.waitForFunction((s) => !$("#toast").hidden && $("#toast").textContent.startsWith(s), start);
      await settled(page);
      const box = await page.evaluate(() => {
        const r = $("#toast").getBoundingClientRect();
        return [r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight, $("#toast").hidden];
      });
      if (what === "go back" || what === "save an item's details") {
        await page.screenshot({ path: artifact(`toast-${what.replace(/[^a-z]+/g, "-")}-${width}.png`) });
      }
      assert.deepEqual(box, [true, false], `${what} at ${width}px: the toast is on show, within the window`);
      assert.deepEqual(await underToast(page), [], `${what} at ${width}px`);
      assert.deepEqual(page.errors, [], `${what} at ${width}px`);
    }
  }
});

// What a user's action says when the server could not be reached, in the four
// languages: nothing tries it again by itself, so it says which action it was
// and that it was not done; a switch saved as it is flipped, that it was not
// saved; a screen that could not be loaded, that there is no connection.
// Each is shot under build/page-artifacts.
test("an action the server did not get says which and that it was not done, in four languages", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    const page = await browser.open({
      settings: { lang },
      status: signedIn(),
      answers: { ...S.screenAnswers(), revoke_device: NET, delete_profile: NET, set_choice: NET, history: NET },
    });
    // A toast, or the failure line of the card the action was taken on.
    const said = async (text, shot, where) => {
      if (where) await page.waitForFunction(([w, s]) => document.querySelector(w)?.textContent === s, [where, text]);
      else await page.waitForFunction((s) => !$("#toast").hidden && $("#toast").textContent === s, text);
      await page.screenshot({ path: artifact(`failed-${shot}-${lang}.png`) });
    };
    const texts = await page.evaluate(() => ({
      revoke: t("e_network_act", { action: t("revoke") }),
      del: t("e_network_act", { action: t("pf_delete") }),
      saved: t("e_network_saved"),
      load: t("e_network"),
      byItself: t("retry_offline_soon").split(". ").pop(),
    }));
    // None of them promises another try by itself: that is the cycle's.
    for (const text of [texts.revoke, texts.del, texts.saved, texts.load]) assert.ok(!text.includes(texts.byItself), `${lang}: ${text}`);
    await goTo(page, "account", "[data-revoke]");
    await page.click("[data-revoke]");
    await yes(page);
    await said(texts.revoke, "revoke");
    await goTo(page, "profiles", '[data-del="2"]');
    await page.click('[data-del="2"]');
    await yes(page);
    await said(texts.del, "delete-profile", '[data-profile="2"] .error');
    await goTo(page, "choice", '[data-part="minimap"]');
    await page.click('.switch:has([data-part="minimap"])');
    await said(texts.saved, "choice");
    await goTo(page, "history", "#versions [data-retry]");
    assert.ok((await page.textContent("#versions")).includes(texts.load), lang);
    await page.screenshot({ path: artifact(`failed-history-${lang}.png`) });
    assert.deepEqual(page.errors, [], lang);
  }
});

// The same when the server took the request and gave no answer in time: it
// says so, never that there is no connection, and an action that may have
// been done after all says that it may not have been.
test("an action the server took and did not answer says so, in four languages", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    const page = await browser.open({
      settings: { lang },
      status: signedIn(),
      answers: { ...S.screenAnswers(), revoke_device: SILENT, set_choice: SILENT, history: SILENT },
    });
    const texts = await page.evaluate(() => ({
      revoke: t("e_timeout_act", { action: t("revoke") }),
      saved: t("e_timeout_saved"),
      load: t("e_timeout"),
      offline: [t("e_network"), t("e_network_act", { action: t("revoke") }), t("e_network_saved")],
    }));
    for (const text of [texts.revoke, texts.saved, texts.load]) assert.ok(!texts.offline.includes(text), `${lang}: ${text}`);
    await goTo(page, "account", "[data-revoke]");
    await page.click("[data-revoke]");
    await yes(page);
    await page.waitForFunction((s) => !$("#toast").hidden && $("#toast").textContent === s, texts.revoke);
    await page.screenshot({ path: artifact(`silent-revoke-${lang}.png`) });
    await goTo(page, "choice", '[data-part="minimap"]');
    await page.click('.switch:has([data-part="minimap"])');
    await page.waitForFunction((s) => !$("#toast").hidden && $("#toast").textContent === s, texts.saved);
    await goTo(page, "history", "#versions [data-retry]");
    assert.ok((await page.textContent("#versions")).includes(texts.load), lang);
    await page.screenshot({ path: artifact(`silent-history-${lang}.png`) });
    // The last run met the same server: home and the pill say it does not answer.
    await emit(page, "status", signedIn({ installs: [install("live", { error: SILENT.err })] }));
    await goTo(page, "home", "#kept");
    const home = await page.evaluate(() => [$("#pill-text").textContent, $("#kept").textContent, t("st_silent"), t("retry_silent_soon")]);
    assert.deepEqual(home.slice(0, 2), home.slice(2), lang);
    await page.screenshot({ path: artifact(`silent-home-${lang}.png`) });
    assert.deepEqual(page.errors, [], lang);
  }
});
