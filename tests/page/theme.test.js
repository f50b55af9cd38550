// The colour theme, following the system or fixed, and the close dialog.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, emit, calls, artifact } = require("./harness");
const { signedIn } = require("./fixtures");
const S = require("./screen_standin");

const browser = browserForFile();

const DARK_BG = "rgb(15, 17, 20)";
const LIGHT_BG = "rgb(239, 233, 220)";
const look = (page) =>
  page.evaluate(() => ({
    attr: document.documentElement.getAttribute("data-theme"),
    dark: isDark(),
    bg: getComputedStyle(document.body).backgroundColor,
    sun: !!$("#theme-btn .icon-sun"),
    title: $("#theme-btn").getAttribute("aria-label"),
  }));
// The tooltip the button shows under the pointer, as drawn: its text, or
// null while none is shown.
const tooltip = (page) =>
  page.evaluate(() => {
    const tip = getComputedStyle($("#theme-btn"), "::after");
    return tip.content === "none" || tip.opacity !== "1" ? null : JSON.parse(tip.content);
  });

test("following the system: the palette and the button change with it", async () => {
  const page = await browser.open({ status: signedIn(), colorScheme: "dark" });
  assert.deepEqual(await look(page), { attr: null, dark: true, bg: DARK_BG, sun: true, title: "Switch to the light theme" });
  await page.emulateMedia({ colorScheme: "light" });
  await page.waitForFunction(() => !$("#theme-btn .icon-sun"));
  assert.deepEqual(await look(page), { attr: null, dark: false, bg: LIGHT_BG, sun: false, title: "Switch to the dark theme" });
});

test("the theme button fixes the opposite theme and stores it; a fixed theme ignores the system", async () => {
  const page = await browser.open({ status: signedIn(), colorScheme: "dark" });
  await page.click("#theme-btn");
  assert.deepEqual(await look(page), { attr: "light", dark: false, bg: LIGHT_BG, sun: false, title: "Switch to the dark theme" });
  assert.deepEqual((await calls(page, "set_theme")).map((c) => c.args), [{ theme: "light" }]);
  assert.equal(await page.evaluate(() => state.settings.theme), "light");
  await page.emulateMedia({ colorScheme: "light" });
  await page.click("#theme-btn");
  assert.equal((await look(page)).bg, DARK_BG, "dark fixed on a light system");
  await page.emulateMedia({ colorScheme: "dark" });
  await page.emulateMedia({ colorScheme: "light" });
  assert.deepEqual(await look(page), { attr: "dark", dark: true, bg: DARK_BG, sun: true, title: "Switch to the light theme" });
});

// A tooltip the web view draws itself keeps its text until the pointer
// leaves; the page's own follows the button at once.
test("the theme button's tooltip follows a click at once, the pointer still on it", async () => {
  const page = await browser.open({ status: signedIn(), colorScheme: "dark" });
  await page.hover("#theme-btn");
  await page.waitForFunction(() => getComputedStyle($("#theme-btn"), "::after").opacity === "1");
  assert.equal(await tooltip(page), "Switch to the light theme");
  await page.click("#theme-btn");
  assert.equal(await tooltip(page), "Switch to the dark theme");
  assert.equal(await page.getAttribute("#theme-btn", "title"), null, "no tooltip of the web view's own");
  await page.mouse.move(600, 300);
  await page.waitForFunction(() => getComputedStyle($("#theme-btn"), "::after").opacity !== "1");
  assert.equal(await tooltip(page), null);
  // The keyboard's focus shows it as well.
  await page.focus("#theme-btn");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => getComputedStyle($("#theme-btn"), "::after").opacity === "1");
  assert.equal(await tooltip(page), "Switch to the light theme");
});

test("the tooltip after a click in the four languages", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    const page = await browser.open({ status: signedIn(), settings: { lang }, colorScheme: "dark" });
    await page.hover("#theme-btn");
    await page.click("#theme-btn");
    await page.waitForFunction(() => getComputedStyle($("#theme-btn"), "::after").opacity === "1");
    assert.equal(await tooltip(page), await page.evaluate(() => t("theme_to_dark")), lang);
    await page.screenshot({ path: artifact(`theme-tooltip-${lang}.png`) });
  }
});

test("the theme button's title follows a change of the page's language", async () => {
  const page = await browser.open({ status: signedIn(), answers: S.screenAnswers(), colorScheme: "dark" });
  await page.click("#theme-btn");
  await page.click('nav .tab[data-view="account"]');
  await page.waitForSelector("#lang");
  await page.selectOption("#lang", "pt");
  await page.waitForFunction(() => LANG === "pt" && $("nav .tab").textContent === "Início");
  assert.equal((await look(page)).title, "Mudar para o tema escuro");
});

test("a theme of null or an unknown word is applied like the system", async () => {
  for (const theme of [null, "blue", "system"]) {
    const page = await browser.open({ settings: { theme }, colorScheme: "light" });
    assert.deepEqual(await look(page), { attr: null, dark: false, bg: LIGHT_BG, sun: false, title: "Switch to the dark theme" });
  }
});

test("the close dialog: start with the system switches at once, back sends nothing", async () => {
  const page = await browser.open({ status: signedIn(), answers: { autostart: "(a) => ({ ok: a.on === null ? false : a.on })" } });
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-tray");
  assert.equal(await page.textContent("#modal h2"), "Close the window?");
  assert.equal(await page.textContent("#cl-tray"), "Keep in the tray");
  assert.match(await page.textContent("#modal .muted"), /^In the tray/);
  await page.check("#cl-auto");
  await page.check("#cl-remember");
  await emit(page, "close_requested", null);
  assert.equal(await page.isChecked("#cl-remember"), true, "a second request keeps the dialog as it is");
  await page.click("#cl-cancel");
  assert.equal(await page.isVisible("#modal"), false);
  assert.deepEqual((await calls(page, "autostart")).map((c) => c.args), [{ on: null }, { on: true }]);
  assert.equal((await calls(page, "close_window")).length, 0);
});

test("the close dialog answers with the action and whether to remember it", async () => {
  const page = await browser.open({ status: signedIn() });
  await page.evaluate(() => {
    ask("A question?", "Yes");
  });
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-quit");
  assert.equal(await page.locator("#modal [data-a]").count(), 0, "the question was replaced");
  await page.check("#cl-remember");
  await page.click("#cl-quit");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "close_window"));
  assert.deepEqual((await calls(page, "close_window")).map((c) => c.args), [{ action: "quit", remember: true }]);
  assert.equal(await page.evaluate(() => state.settings.close_action), "quit");
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-tray");
  await page.click("#cl-tray");
  await page.waitForFunction(() => window.__calls.filter((c) => c.name === "close_window").length === 2);
  assert.deepEqual((await calls(page, "close_window"))[1].args, { action: "tray", remember: false });
});

test("without a tray on GNOME the dialog says how to get one and minimises instead", async () => {
  const page = await browser.open({ status: signedIn(), answers: { tray_info: { ok: { visible: false, gnome: true } } } });
  await emit(page, "close_requested", null);
  await page.waitForSelector("#cl-how");
  assert.equal(await page.textContent("#cl-tray"), "Minimize");
  assert.match(await page.textContent("#modal .muted"), /^Minimized/);
  await page.click("#cl-how");
  await page.waitForFunction(() => window.__opened.length === 1);
  assert.match((await page.evaluate(() => window.__opened))[0], /^https:\/\/extensions\.gnome\.org\//);
  await page.click("#cl-tray");
  await page.waitForFunction(() => window.__calls.some((c) => c.name === "close_window"));
  assert.deepEqual((await calls(page, "close_window"))[0].args, { action: "tray", remember: false });
});
