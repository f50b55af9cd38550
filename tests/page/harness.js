// Opens the page in Debian's Chromium with the shell's bridge placed before
// the page's own scripts, as the shell places it. openHost() puts the real
// native side behind it (the page test host: dispatcher, service, page
// commands and devserver); openBrowser() serves the folder itself with the
// start-up stand-in, for situations the real side cannot be put in quickly.
"use strict";
const { execFileSync, spawn } = require("node:child_process");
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

// The page program as the build joins it from ui/app/, by the same script.
function pageProgram() {
  return execFileSync("sh", [path.join(UI, "app", "join.sh")], { encoding: "utf8" });
}

// The page folder as the program serves it: app.js joined, its sources left out.
function serve() {
  const program = pageProgram();
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const rel = decodeURIComponent(url.pathname === "/" ? "/index.html" : url.pathname);
    if (rel === "/app.js") {
      res.writeHead(200, { "content-type": TYPES[".js"] }).end(program);
      return;
    }
    const file = path.resolve(UI, "." + rel);
    const source = file.startsWith(path.join(UI, "app") + path.sep);
    if (!file.startsWith(UI + path.sep) || source || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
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

const DEFAULT_VIEWPORT = { width: 940, height: 680 };

async function launch() {
  const base = process.env.ORVEL_TEST_TMP || os.tmpdir();
  fs.mkdirSync(base, { recursive: true });
  const profile = fs.mkdtempSync(path.join(base, "page-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    locale: "en-US",
    timezoneId: "UTC",
    viewport: DEFAULT_VIEWPORT,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A fresh document with what every test sets: errors collected, window size,
// colour scheme. Each browser keeps one tab and loads the page in it again:
// a new tab costs Chromium and Playwright several times what a new document
// in the old one does, and the page tests open some hundreds.
const tabs = new WeakMap();
async function newPage(context, options) {
  let page = tabs.get(context);
  if (!page || page.isClosed()) {
    page = await context.newPage();
    page.on("pageerror", (e) => page.errors.push(e));
    page.opened = 0;
    tabs.set(context, page);
  } else {
    // The pointer rests outside the window, as in a new tab: nothing in the
    // next document starts hovered.
    await page.mouse.move(-1, -1);
  }
  for (const other of context.pages()) if (other !== page) await other.close();
  page.errors = [];
  page.opened += 1;
  await page.setViewportSize(options.viewport || DEFAULT_VIEWPORT);
  await page.emulateMedia({ colorScheme: options.colorScheme || "dark" });
  return page;
}

// Init scripts stay with the tab; each open's runs only in the document that
// open loads, which its address names.
async function loadFresh(page, url, script) {
  const mark = `?open=${page.opened}`;
  await page.addInitScript(`if (location.search === ${JSON.stringify(mark)}) {\n${script}\n}`);
  await page.goto(url + mark);
}

// One browser per test file; each open loads a fresh document in its one tab.
async function openBrowser() {
  const server = await serve();
  const { context, close } = await launch();
  const url = `http://127.0.0.1:${server.address().port}/`;
  return {
    context,
    // Opens the page with the stand-in configured by options: settings and
    // status overrides, scripted answers (functions given as source text),
    // notification permission, colour scheme and window size.
    async open(options = {}) {
      const page = await newPage(context, options);
      // A fake clock from the first script on, so timers run only when a test says.
      if (options.clock) await page.clock.install({ time: options.clock });
      const { answers = {}, clock, viewport, colorScheme, ...rest } = options;
      const plain = {};
      const fns = [];
      for (const [k, v] of Object.entries(answers)) {
        if (typeof v === "string") fns.push(`window.__answers[${JSON.stringify(k)}] = ${v};`);
        else plain[k] = v;
      }
      await loadFresh(page, url, `${standin}(${JSON.stringify({ ...rest, answers: plain })});\n${fns.join("\n")}\n${bridge}`);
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
      await close();
      server.close();
    },
  };
}

// One browser for a test file: opened before its first test, closed after its
// last. Its open() and context reach that browser.
function browserForFile() {
  const test = require("node:test");
  let opened = null;
  test.before(async () => {
    opened = await openBrowser();
  });
  test.after(() => opened.close());
  return {
    open: (options) => opened.open(options),
    get context() {
      return opened.context;
    },
  };
}

// Records each call the page makes before handing it to the host's
// transport: window.__calls holds {name, args, answered, reply}.
const RECORDER = `(() => {
  const inner = window.__orvelTransport;
  window.__calls = [];
  window.__orvelTransport = {
    post(text) {
      const m = JSON.parse(text);
      const entry = m.kind === "invoke" ? { name: m.name, args: m.args, answered: false } : null;
      if (entry) window.__calls.push(entry);
      return inner.post(text).then((reply) => {
        if (entry) Object.assign(entry, { answered: true, reply: JSON.parse(reply) });
        return reply;
      });
    },
  };
})();`;

// Starts the page test host (ORVEL_PAGE_HOST names its program) and one
// browser for it. A host is a fresh world: devserver, client folder and
// service data of its own; a test that needs a clean start opens its own.
async function openHost() {
  const program = process.env.ORVEL_PAGE_HOST;
  if (!program) throw new Error("ORVEL_PAGE_HOST must name the page test host program");
  const child = spawn(program, [], { stdio: ["pipe", "pipe", "inherit"], env: process.env });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    const onData = (chunk) => {
      out += chunk;
      const m = out.match(/listening on (http:\/\/127\.0\.0\.1:\d+)/);
      if (m) {
        child.stdout.off("data", onData);
        child.stdout.resume();
        resolve(m[1]);
      }
    };
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", onData);
    exited.then(({ code, signal }) => reject(new Error(`the page test host ended (${code ?? signal}) before listening`)));
  });

  async function request(method, route, body) {
    const init = { method };
    if (body !== undefined) {
      init.body = JSON.stringify(body);
      init.headers = { "content-type": "application/json" };
    }
    const r = await fetch(url + route, init);
    const text = await r.text();
    if (!r.ok) throw new Error(`${method} ${route}: ${r.status} ${text}`);
    return text === "" ? null : JSON.parse(text);
  }
  const script = async (route) => (await fetch(url + route)).text();
  const [transport, shellBridge] = await Promise.all([script("/__orvel/transport.js"), script("/__orvel/bridge.js")]);
  const info = await request("GET", "/__test/info");
  const browser = await launch();
  // The real side does real work (sign-in, a backup cycle): a slow machine
  // gets time for it.
  browser.context.setDefaultTimeout(90000);
  const q = encodeURIComponent;

  return {
    url: url + "/",
    info,
    context: browser.context,
    request,
    // Opens the page on the host: {colorScheme, viewport, lang}. Resolves once
    // the start sequence listens to "status" and the event stream is open.
    async open(options = {}) {
      const page = await newPage(browser.context, options);
      await loadFresh(page, url + "/", `${transport}\n${RECORDER}\n${shellBridge}`);
      await page.waitForFunction(
        () => window.__orvelEvents.readyState === 1 && window.__calls.some((c) => c.name === "take_link" && c.answered),
      );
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
    // A new account through the real register command ("<name>@example.com",
    // the password given), once the page shows the signed-in frame.
    async signUp(page, name, password = "password1") {
      await page.evaluate(
        ([n, p]) => window.orvel.invoke("register", { name: n, email: `${n}@example.com`, password: p, invite: null }),
        [name, password],
      );
      await page.waitForFunction(() => !$("#app").hidden && $("#auth").hidden && state.status.signed_in);
    },
    mailCode: async (login) => (await request("GET", `/__test/mail_code?login=${q(login)}`)).code,
    totpSecret: async (login) => (await request("GET", `/__test/totp_secret?login=${q(login)}`)).secret,
    totp: async (login) => (await request("GET", `/__test/totp?login=${q(login)}`)).code,
    // {method, path, status, body, headers: [[name, value]], once, gzip}
    script: (reply) => request("POST", "/__test/script", reply),
    clearScripts: () => request("POST", "/__test/clear_scripts"),
    requests: () => request("GET", "/__test/requests"),
    clearRequests: () => request("POST", "/__test/clear_requests"),
    hook: (name, args = {}) => request("POST", "/__test/hook", { name, ...args }),
    shell: () => request("GET", "/__test/shell"),
    events: () => request("GET", "/__test/events"),
    emit: (event, payload = null) => request("POST", "/__test/emit", { event, payload }),
    link: (url) => request("POST", "/__test/link", { url }),
    closeWindow: () => request("POST", "/__test/close"),
    setPermission: (granted) => request("POST", "/__test/permission", { granted }),
    writeClientFile: (rel, content) =>
      request("POST", "/__test/client_file", Buffer.isBuffer(content) ? { path: rel, base64: content.toString("base64") } : { path: rel, content }),
    readClientFile: async (rel) => {
      const v = await request("GET", `/__test/client_file?path=${q(rel)}`);
      return v.exists ? Buffer.from(v.base64, "base64") : null;
    },
    setClientRunning: (running) => request("POST", "/__test/client_running", { running }),
    async close() {
      await browser.close();
      if (child.exitCode === null && child.signalCode === null) {
        await request("POST", "/__test/stop").catch(() => undefined);
        child.stdin.end();
      }
      await exited;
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

module.exports = { openBrowser, browserForFile, openHost, artifact, emit, calls, pageProgram, ROOT, UI };
