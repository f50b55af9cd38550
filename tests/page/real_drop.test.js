// A call the page gives up through its signal on the real native side: the
// promise rejects at once, the bridge tells the native side, and the request
// to a server that does not answer is stopped there, so it holds no thread
// for an answer nobody reads.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { calls } = require("./harness");
const { withHost, signedUp, hold, release } = require("./real_story");

test("a call given up rejects at once and the native side stops its request", () =>
  withHost(async (host) => {
    const page = await host.open();
    await signedUp(page, "ana");
    await hold(host, "GET", "/api/v1/devices");
    await page.evaluate(() => {
      window.__giveUp = new AbortController();
      window.__given = window.orvel.invoke("devices", {}, { signal: window.__giveUp.signal }).then(
        () => "answered",
        (e) => e.name,
      );
    });
    assert.deepEqual(await host.request("POST", "/__test/wait_held", { n: 1 }), { held: true });
    await page.evaluate(() => window.__giveUp.abort());
    assert.equal(await page.evaluate(() => window.__given), "AbortError");
    // The server still holds the request; the native side answered without it.
    await page.waitForFunction(() => window.__calls.some((c) => c.name === "devices" && c.answered));
    assert.deepEqual((await calls(page, "devices")).at(-1).reply, {
      err: { code: "network", detail: "a página desistiu da chamada" },
    });
    await release(host);
    // A signal that is not given up changes nothing.
    const kept = await page.evaluate(() => window.orvel.invoke("devices", {}, { signal: new AbortController().signal }));
    assert.equal(kept.length, 1);
    assert.deepEqual(page.errors, []);
  }));
