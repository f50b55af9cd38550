"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const { openBrowser } = require("./harness");
test("loads", async () => {
  const b = await openBrowser();
  try {
    const page = await b.open();
    assert.equal(await page.isVisible("#auth form"), true);
    assert.deepEqual(page.errors, []);
  } finally {
    await b.close();
  }
});
