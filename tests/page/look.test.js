// What the page puts on screen: hostile texts stay text, every language fills
// every placeholder it draws, and screenshots in both themes and widths.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { browserForFile, emit, artifact } = require("./harness");
const { install, signedIn, HOSTILE } = require("./fixtures");
const S = require("./screen_standin");
const fs = require("node:fs");
const path = require("node:path");
const { UI, pageProgram } = require("./harness");

const browser = browserForFile();

test("the page holds no inline script and no inline event handler", () => {
  const html = fs.readFileSync(path.join(UI, "index.html"), "utf8");
  const scripts = html.match(/<script\b[^>]*>/g);
  assert.deepEqual(scripts, ['<script src="i18n.js">', '<script src="app.js">']);
  assert.doesNotMatch(html, /<script[^>]*>[^<]+<\/script>/);
  for (const [file, text] of [["index.html", html], ["app.js", pageProgram()]]) {
    assert.doesNotMatch(text, /\son[a-z]+\s*=\s*["'`]/, file);
  }
});

// Nothing but the page's own images and scripts, and no handler attribute.
const injected = (page) =>
  page.evaluate(() => ({
    pwned: window.__pwned === undefined ? null : window.__pwned,
    imgs: $$("img").filter((i) => i.getAttribute("src") !== "logo.png").length,
    scripts: $$("script").length,
    handlers: $$("*").filter((e) => Array.from(e.attributes).some((a) => a.name.startsWith("on"))).length,
    bold: $$("#view b, #toast b, #auth b").length,
  }));

test("hostile texts from the server, a device name or the user stay plain text", async () => {
  for (const bad of HOSTILE) {
    const page = await browser.open({ answers: { login: { err: { code: bad, detail: bad } } } });
    await page.fill('input[name="login"]', bad);
    await page.click("#auth button[type=submit]");
    await page.waitForFunction(() => $("#auth .error").textContent !== "");
    assert.equal(await page.textContent("#auth .error"), `Something went wrong (${bad}).`);
    await page.evaluate((bad) => toast(bad), bad);
    assert.equal(await page.textContent("#toast"), bad);
    assert.deepEqual(await injected(page), { pwned: null, imgs: 0, scripts: 2, handlers: 0, bold: 0 });

    const app = await browser.open({ status: signedIn({ device_name: bad }) });
    await app.evaluate((bad) => {
      $("#view").innerHTML =
        `<p id="o1">${outcomeText({ outcome: "pulled", version: 2, from: bad })}</p>` +
        `<p id="o2">${outcomeText({ outcome: "restored", version: 3, from: bad })}</p>` +
        `<div id="tiphost" data-tiphost>${info(bad)}</div>`;
      ask(bad, bad, bad);
    }, bad);
    await emit(app, "update", { version: bad, notes: bad });
    assert.equal(await app.textContent("#o1"), `Brought the settings from ${bad}.`);
    assert.equal(await app.textContent("#banner b"), bad);
    assert.equal(await app.textContent("#modal p"), bad);
    assert.equal(await app.getAttribute("#tiphost .info", "data-tip"), bad);
    await app.click('#modal [data-a="1"]');
    await app.click("#tiphost .info");
    assert.equal(await app.textContent("#tiphost .tip"), bad);
    // A notification body is plain text as well.
    await emit(app, "status", signedIn({ installs: [install("live", { last: { outcome: "restored", version: 9, from: bad } })] }));
    await app.waitForFunction(() => window.__notes.length === 1);
    assert.equal((await app.evaluate(() => window.__notes))[0].body, `Orvel Backup brought everything from ${bad}.`);
    const found = await injected(app);
    assert.deepEqual({ ...found, bold: 0 }, { pwned: null, imgs: 0, scripts: 2, handlers: 0, bold: 0 });
  }
});

// The icons of what is on screen, and the picture each one masks with.
const iconsShown = (page) =>
  page.evaluate(() =>
    $$(".icon").map((el) => {
      const style = getComputedStyle(el);
      return { cls: el.className, mask: style.maskImage || style.webkitMaskImage };
    }),
  );

test("every icon the page names is a picture of ui/icons that loads", async () => {
  const page = await browser.open({
    status: signedIn({ working: true }),
    answers: { ...S.screenAnswers(), choice: { ok: S.choice(["hotkeys"], true) } },
  });
  // The names the program draws anywhere, each put on screen once...
  const named = [...new Set([...pageProgram().matchAll(/\bicon\("([a-z-]+)"/g)].map((m) => m[1]))];
  assert.ok(named.length >= 9, named.join(" "));
  await page.evaluate((names) => {
    $("#view").insertAdjacentHTML("beforeend", `<div id="named">${names.map((n) => icon(n)).join("")}</div>`);
  }, named);
  const seen = await iconsShown(page);
  // ...and those the screens themselves draw.
  for (const [tab, ready] of [["choice", ".opt .lock .icon"], ["space", ".ico.ok .icon"], ["market", ".mstats .icon"]]) {
    await page.click(`nav .tab[data-view="${tab}"]`);
    await page.waitForSelector(ready);
    seen.push(...(await iconsShown(page)));
  }
  await page.click('[data-open="1"]');
  await page.waitForSelector("#mk-like .icon");
  seen.push(...(await iconsShown(page)));

  const drawn = new Set(seen.flatMap((s) => s.cls.split(" ")).filter((c) => c.startsWith("icon-")));
  for (const n of ["sun", "sync", "lock", "check", "heart", "down"]) assert.ok(drawn.has("icon-" + n), n);
  const urls = new Map();
  for (const { cls, mask } of seen) {
    const m = /^url\("([^"]+)"\)$/.exec(mask);
    assert.ok(m, `${cls}: ${mask}`);
    assert.match(new URL(m[1]).pathname, /^\/icons\/[a-z-]+\.png$/, cls);
    urls.set(m[1], cls);
  }
  const sizes = await page.evaluate(
    (list) =>
      Promise.all(
        list.map(
          (src) =>
            new Promise((resolve) => {
              const img = new Image();
              img.onload = () => resolve(img.naturalWidth);
              img.onerror = () => resolve(0);
              img.src = src;
            }),
        ),
      ),
    [...urls.keys()],
  );
  const broken = [...urls.values()].filter((_, i) => !(sizes[i] > 0));
  assert.deepEqual(broken, []);
});

test("the page's font list leaves out only front families the browser lacks, and draws as the whole list does", async () => {
  const page = await browser.open({ status: signedIn() });
  const seen = await page.evaluate(() => {
    const root = document.documentElement;
    const used = getComputedStyle(root).getPropertyValue("--font").trim();
    const inline = root.style.getPropertyValue("--font");
    root.style.removeProperty("--font");
    const listed = getComputedStyle(root).getPropertyValue("--font").trim();
    if (inline) root.style.setProperty("--font", inline);
    const ctx = document.createElement("canvas").getContext("2d");
    const width = (font, text) => {
      ctx.font = font;
      return ctx.measureText(text).width;
    };
    const sample = "Orvel Backup · Histórico ÁÉÍÓÚ ąęłńśźż 0123456789";
    const here = (family) =>
      width(`72px ${family}, monospace`, "mmmmmmmmmmlli") !== width("72px monospace", "mmmmmmmmmmlli");
    const all = listed.split(",").map((f) => f.trim());
    return {
      used,
      listed,
      here: Object.fromEntries(all.map((f) => [f, here(f)])),
      sameText: [14, 22].every((px) => width(`${px}px ${used}`, sample) === width(`${px}px ${listed}`, sample)),
      body: getComputedStyle(document.body).fontFamily.replace(/\s+/g, " "),
    };
  });
  const split = (list) => list.split(",").map((f) => f.trim());
  const listed = split(seen.listed);
  assert.deepEqual(listed, ["Tahoma", '"Segoe UI"', "Roboto", '"Noto Sans"', '"Helvetica Neue"', "Arial", "sans-serif"]);
  // What is left out is only the front of the list, families this browser
  // lacks, and the list left starts at the first it has (or at Arial, the
  // last one named, which stays either way).
  const used = split(seen.used);
  const dropped = listed.slice(0, listed.length - used.length);
  assert.deepEqual(listed.slice(dropped.length), used);
  assert.deepEqual(dropped.filter((f) => seen.here[f]), [], JSON.stringify(seen.here));
  assert.ok(seen.here[used[0]] || used[0] === "Arial", `${seen.used} (${JSON.stringify(seen.here)})`);
  assert.ok(seen.sameText, `${seen.used} draws otherwise than ${seen.listed}`);
  assert.equal(seen.body, used.join(", "));
  assert.deepEqual(page.errors, []);
});

// Every text and attribute on show, with any placeholder left unfilled.
const unfilled = (page) =>
  page.evaluate(() => {
    const re = /\{[A-Za-z0-9_]+\}/;
    const bad = [];
    if (re.test(document.body.innerText)) bad.push(document.body.innerText.match(re)[0]);
    for (const el of $$("*")) for (const a of el.attributes) if (re.test(a.value)) bad.push(`${a.name}=${a.value}`);
    return bad;
  });

test("every language fills every placeholder of what the frame and the sign-in box draw", async () => {
  for (const lang of ["pt", "en", "es", "pl"]) {
    const page = await browser.open({
      settings: { lang },
      answers: { login: { err: { code: "otp_required", detail: "" } }, forgot_password: { ok: null }, register: { err: { code: "stopped", detail: "" } } },
    });
    assert.equal(await page.getAttribute("html", "lang"), lang);
    const seen = [];
    const take = async () => seen.push(...(await unfilled(page)));
    await take();
    await page.click("#auth button[type=submit]");
    await page.waitForSelector('input[name="otp"]');
    await take();
    await page.click('[data-auth="register"]');
    await page.click("#auth button[type=submit]");
    await page.waitForFunction(() => $("#auth .error").textContent !== "");
    await take();
    await page.click('[data-auth="forgot"]');
    await page.click("#auth button[type=submit]");
    await page.waitForSelector('input[name="code"]');
    await take();

    const live = install("live", { last: { outcome: "pulled", version: 2, from: null }, shots: { sent: 1, rejected: { bad: 2 }, full: true, off: false, later: false, skipped: 3 } });
    await emit(page, "status", signedIn({ installs: [live, install("test")] }));
    await emit(page, "update", { version: "0.2.0", notes: null });
    await page.evaluate(() => {
      $("#view").insertAdjacentHTML("beforeend", '<div id="activity"></div>');
      $("#view").insertAdjacentHTML("beforeend", `<p>${outcomeText(state.status.installs[0].last)}</p><p>${esc(shotsText(state.status.installs[0].shots))}</p>`);
      $("#view").insertAdjacentHTML("beforeend", `<p>${esc(channelName("live"))} ${esc(channelName("test"))} ${esc(ago(Date.now() / 1000 - 7200))}</p>`);
    });
    await emit(page, "status", signedIn({ installs: [live, install("test")], activity: { what: "files", done: 3, total: 9, bytes: 123456 } }));
    await take();
    for (const tab of ["history", "profiles", "market", "choice", "space", "account", "home"]) {
      await page.click(`nav .tab[data-view="${tab}"]`);
      await take();
    }
    await emit(page, "close_requested", null);
    await page.waitForSelector("#cl-tray");
    await take();
    const n = await page.evaluate(() => window.__notes);
    for (const note of n) assert.doesNotMatch(note.title + note.body, /\{[A-Za-z0-9_]+\}/, lang);
    assert.deepEqual(seen, [], lang);
  }
});

const SIZES = { wide: { width: 940, height: 680 }, narrow: { width: 480, height: 760 } };

test("screenshots of the sign-in box and the frame, dark and light, wide and narrow", async () => {
  for (const colorScheme of ["dark", "light"]) {
    for (const [size, viewport] of Object.entries(SIZES)) {
      const auth = await browser.open({ colorScheme, viewport, status: { signed_out: true } });
      await auth.screenshot({ path: artifact(`signin-${colorScheme}-${size}.png`) });
      const box = await auth.locator("#auth .box").boundingBox();
      assert.ok(box.width <= viewport.width, "the box never overflows the window");
      assert.equal(await auth.isVisible("#auth .brand"), size === "wide", "the narrow layout hides the brand");

      const st = signedIn({
        installs: [install("live", { last: { outcome: "saved", version: 3, changes: [], first: false } })],
        activity: { what: "files", done: 2, total: 5, bytes: 40960 },
      });
      const app = await browser.open({ colorScheme, viewport, status: st, answers: { update_check: { ok: { version: "0.2.0", notes: null } } } });
      await app.waitForSelector("#up-go");
      await app.evaluate(() => toast(t("saved")));
      await app.screenshot({ path: artifact(`frame-${colorScheme}-${size}.png`) });
      const nav = await app.locator("nav").boundingBox();
      const main = await app.locator("main").boundingBox();
      if (size === "narrow") assert.ok(nav.y + nav.height <= main.y + 1, "the navigation sits above the screen");
      else assert.ok(nav.x + nav.width <= main.x + 1 && nav.width === 210, "the navigation is the first column");
      const btn = await app.locator("#theme-btn").boundingBox();
      assert.deepEqual([btn.width, btn.height], [34, 34]);
    }
  }
});
