// The accessibility check: axe-core in Chromium over every screen and dialog,
// signed in and signed out, in both themes, wide and at 760 px. No violation
// of impact "critical" or "serious" is allowed, except where a rule asks for
// a colour or a size that the program's look fixes: those are listed below,
// each with the elements it may name and why.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const { browserForFile } = require("./harness");
const { openSignedIn, tourSignedIn, tourChoice, tourSignedOut } = require("./tour");

const AXE = fs.readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

// Rule: which of its findings are allowed, and why.
const ALLOWED = {
  // Two colours of the light palette are the program's own and stay: its gold
  // accent #9a6f1c, which as text on the parchment grounds reads at about 3.7
  // to 4.3:1 and carries the primary buttons' light text at 4.3:1, and its
  // green #2f8a55 for what is earned, at 4.0:1 on the cards; both fall under
  // the 4.5:1 asked of small text. Every other pair of colours must pass.
  "color-contrast": (node) => / #9a6f1c on | on #9a6f1c | #2f8a55 on /.test(node),
};

const browser = browserForFile();

async function check(page, where) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.addScriptTag({ content: AXE });
  const violations = await page.evaluate(async () => {
    const r = await window.axe.run(document, { resultTypes: ["violations"] });
    return r.violations
      .filter((v) => v.impact === "critical" || v.impact === "serious")
      .map((v) => ({
        id: v.id,
        impact: v.impact,
        help: v.help,
        nodes: v.nodes.map((n) => {
          const d = (n.any[0] && n.any[0].data) || {};
          return n.target.join(" ") + (d.fgColor ? ` ${d.fgColor} on ${d.bgColor} ${d.contrastRatio}` : "");
        }),
      }));
  });
  const left = violations
    .map((v) => ({ ...v, nodes: v.nodes.filter((n) => !(ALLOWED[v.id] && ALLOWED[v.id](n))) }))
    .filter((v) => v.nodes.length > 0);
  assert.deepEqual(left, [], where);
}

const LOOKS = [];
for (const colorScheme of ["dark", "light"]) {
  for (const [width, name] of [[940, "wide"], [760, "760px"]]) LOOKS.push({ colorScheme, viewport: { width, height: 680 }, name: `${colorScheme} ${name}` });
}

for (const look of LOOKS) {
  test(`every screen and dialog signed in, ${look.name}`, async () => {
    const more = { colorScheme: look.colorScheme, viewport: look.viewport };
    const page = await openSignedIn(browser, { more });
    await tourSignedIn(page, (screen) => check(page, `${screen} ${look.name}`));
    await tourChoice(browser, { more }, (p, screen) => check(p, `${screen} ${look.name}`));
  });

  test(`the sign-in box, ${look.name}`, async () => {
    const more = { colorScheme: look.colorScheme, viewport: look.viewport };
    await tourSignedOut(browser, { more }, (p, screen) => check(p, `${screen} ${look.name}`));
  });
}

test("what changes is announced: the pill and the toast are live regions, failures at once; tabs, switches and (i) buttons are named", async () => {
  const page = await openSignedIn(browser, { status: { installs: [] } });
  const live = (sel) => page.evaluate((s) => [$(s).getAttribute("role"), $(s).getAttribute("aria-live")], sel);
  assert.deepEqual(await live(".pill"), ["status", "assertive"], "no client found: read at once");
  await page.evaluate(() => renderPill({ profile: { id: 1, name: "Main" }, installs: [{ channel: "live" }], working: true }));
  assert.deepEqual(await live(".pill"), ["status", "polite"]);
  await page.evaluate(() => toast("Saved."));
  assert.deepEqual(await live("#toast"), ["status", "polite"]);
  await page.evaluate(() => act(null, () => Promise.reject({ code: "network" })).catch(() => undefined));
  assert.deepEqual(await live("#toast"), ["alert", "assertive"]);

  await page.click('nav .tab[data-view="choice"]');
  await page.waitForSelector("#parts .opt .info");
  const named = await page.evaluate(() =>
    $$("#parts .opt").map((row) => {
      const box = $("[data-part]", row);
      return [document.getElementById(box.getAttribute("aria-labelledby")).textContent, $(".info", row).getAttribute("aria-label")];
    }),
  );
  assert.deepEqual(named[0], ["Hotkeys and action bars", "About: Hotkeys and action bars"]);
  assert.equal(named.length, 5);
  await page.click("#parts .opt .info");
  const tip = await page.evaluate(() => {
    const b = $("#parts .opt .info");
    return [document.getElementById(b.getAttribute("aria-describedby")).textContent, b.getAttribute("aria-expanded")];
  });
  assert.deepEqual(tip, ["Your hotkey sets and the buttons of your action bars.", "true"]);

  await page.click('nav .tab[data-view="market"]');
  await page.waitForSelector("[data-mtab]");
  assert.deepEqual(
    await page.evaluate(() => [$("#view .tabs").getAttribute("role"), $$("[data-mtab]").map((b) => [b.getAttribute("role"), b.getAttribute("aria-selected"), b.tabIndex])]),
    ["tablist", [["tab", "true", 0], ["tab", "false", -1]]],
  );
});

// Chromium's own accessibility tree, as a screen reader is handed it: every
// button, link and status has a name, and controls that share a name (each
// profile's "Use this profile", each device's "Remove") carry a description
// that says which item each is for. Controls of two roles (the sign-in tab
// and the sign-in button) are told apart by their roles.
const CONTROLS = new Set(["button", "link", "textbox", "searchbox", "checkbox", "switch", "combobox", "radio", "tab", "menuitem", "spinbutton", "slider"]);
const NAMED = new Set(["button", "link", "status"]);

async function namingFaults(page) {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = await cdp.send("Accessibility.getFullAXTree");
  await cdp.detach();
  const seen = new Map();
  const faults = [];
  for (const n of nodes) {
    const role = n.role && n.role.value;
    if (n.ignored || !(CONTROLS.has(role) || NAMED.has(role))) continue;
    const name = String((n.name && n.name.value) || "").trim();
    const desc = String((n.description && n.description.value) || "").trim();
    if (NAMED.has(role) && !name) faults.push(`${role} without a name`);
    if (!CONTROLS.has(role) || !name) continue;
    const key = `${role} "${name}" | ${desc}`;
    seen.set(key, (seen.get(key) || 0) + 1);
  }
  for (const [key, n] of seen) if (n > 1) faults.push(`${n} of ${key}`);
  return faults;
}

test("every screen names its buttons, links and statuses, and tells repeated ones apart", async () => {
  const faults = [];
  const check = async (p, screen) => faults.push(...(await namingFaults(p)).map((f) => `${screen}: ${f}`));
  const page = await openSignedIn(browser);
  await tourSignedIn(page, (screen) => check(page, screen));
  await tourChoice(browser, {}, (p, screen) => check(p, screen));
  await tourSignedOut(browser, {}, (p, screen) => check(p, screen));
  assert.deepEqual(faults, []);
});
