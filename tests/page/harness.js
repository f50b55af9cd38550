// Serves the page's folder on loopback and opens it in Debian's Chromium, with
// the bridge and the start-up stand-in placed before the page's own scripts,
// as the shell places its bridge.
"use strict";
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const ROOT = path.resolve(__dirname, "..", "..");
const UI = path.join(ROOT, "ui");
const ARTIFACTS = path.join(ROOT, "build", "page-artifacts");
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
};

function serve() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const rel = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
    const file = path.resolve(UI, "." + rel);
    if (!file.startsWith(UI + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "content-type": TYPES[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

// The shell's own bridge when the tree has it, else the copy kept here.
const SHELL_BRIDGE = path.join(ROOT, "app", "shell", "bridge.js");
const bridge = fs.readFileSync(fs.existsSync(SHELL_BRIDGE) ? SHELL_BRIDGE : path.join(__dirname, "bridge.js"), "utf8");
const standin = fs.readFileSync(path.join(__dirname, "startup_standin.js"), "utf8");

// One browser per test file; each page gets a fresh context of its own.
async function openBrowser() {
  const server = await serve();
  const base = process.env.ORVEL_TEST_TMP || os.tmpdir();
  fs.mkdirSync(base, { recursive: true });
  const profile = fs.mkdtempSync(path.join(base, "page-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "en-US",
    timezoneId: "UTC",
    viewport: { width: 940, height: 680 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    context,
    // Opens the page with the stand-in configured by options: settings and
    // status overrides, scripted answers (functions given as source text),
    // notification permission, colour scheme and window size.
    async open(options = {}) {
      for (const old of context.pages()) await old.close();
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e));
      page.errors = errors;
      if (options.viewport) await page.setViewportSize(options.viewport);
      // A fake clock from the first script on, so timers run only when a test says.
      if (options.clock) await page.clock.install({ time: options.clock });
      await page.emulateMedia({ colorScheme: options.colorScheme || "dark" });
      const { answers = {}, clock, viewport, colorScheme, ...rest } = options;
      const plain = {};
      const fns = [];
      for (const [k, v] of Object.entries(answers)) {
        if (typeof v === "string") fns.push(`window.__answers[${JSON.stringify(k)}] = ${v};`);
        else plain[k] = v;
      }
      await page.addInitScript(
        `${standin}(${JSON.stringify({ ...rest, answers: plain })});\n${fns.join("\n")}\n${bridge}`,
      );
      await page.goto(url);
      // The start sequence takes the pending link just before it listens to
      // "status"; once that answer is in and one task has passed, the page
      // hears every event.
      await page.waitForFunction(() => window.__calls.some((c) => c.name === "take_link"));
      await page.evaluate(
        () =>
          new Promise((resolve) => {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => resolve();
            channel.port2.postMessage(0);
          }),
      );
      return page;
    },
    async close() {
      await context.close();
      server.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

function artifact(name) {
  fs.mkdirSync(ARTIFACTS, { recursive: true });
  return path.join(ARTIFACTS, name);
}

// Sends a native event into the page, as the shell does.
function emit(page, event, payload) {
  return page.evaluate(([e, p]) => window.orvel.__emit(e, p), [event, payload]);
}

function calls(page, name) {
  return page.evaluate((n) => window.__calls.filter((c) => !n || c.name === n), name);
}

module.exports = { openBrowser, artifact, emit, calls, ROOT, UI };
