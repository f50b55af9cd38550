// The phrase table and its four functions, run in a plain script context.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { UI } = require("./harness");

function load(browserLang) {
  const root = { attrs: {}, setAttribute(k, v) { this.attrs[k] = v; } };
  const ctx = { navigator: { language: browserLang }, document: { documentElement: root } };
  vm.createContext(ctx);
  vm.runInContext(fs.readFileSync(path.join(UI, "i18n.js"), "utf8"), ctx);
  vm.runInContext("this.api = { I18N, t, tn, setLang, errorText, lang: () => LANG };", ctx);
  return { ...ctx.api, root };
}

const PH = /\{[A-Za-z0-9_]+\}/g;
const placeholders = (s) => (s.match(PH) || []).sort();

test("every language has the same keys in the same order, plain one-line texts and the same placeholders", () => {
  const { I18N } = load("en");
  assert.deepEqual(Object.keys(I18N), ["pt", "en", "es", "pl"]);
  const keys = Object.keys(I18N.en);
  assert.equal(keys.length, 406);
  let withPlaceholders = 0;
  for (const lang of ["pt", "es", "pl"]) assert.deepEqual(Object.keys(I18N[lang]), keys, lang);
  for (const key of keys) {
    const want = placeholders(I18N.en[key]);
    if (want.length) withPlaceholders++;
    for (const lang of Object.keys(I18N)) {
      const text = I18N[lang][key];
      assert.ok(text.length > 0 && !/[\n\r<>]/.test(text), `${lang}.${key}`);
      assert.equal(text.replace(PH, "").search(/[{}]/), -1, `stray brace in ${lang}.${key}`);
      assert.deepEqual(placeholders(text), want, `${lang}.${key}`);
    }
    if (key.endsWith("_1")) {
      for (const lang of Object.keys(I18N)) assert.match(I18N[lang][key], /1/, `${lang}.${key}`);
      assert.equal(want.length, 0, key);
    }
  }
  assert.equal(withPlaceholders, 51);
  // Polish quotes its names with „…”, never with the English pair.
  for (const [key, text] of Object.entries(I18N.pl)) assert.ok(!/[“]/.test(text), `pl.${key}`);
});

test("t and tn fill every placeholder the page passes, in every language", () => {
  const api = load("en");
  const sample = { n: 5, name: "Main", when: "yesterday", device: "PC", list: "PC, Laptop", v: "0.2.0", from: "PC",
    done: 1, total: 3, size: "2 MB", used: "1 MB", limit: "5 MB", max: "50 MB", mb: "10 MB", s: 30, path: "/tmp/x.txt",
    here: 2, cloud: 4, author: "ana", min: 8, sets: "A, B", code: "local" };
  for (const lang of ["pt", "en", "es", "pl"]) {
    api.setLang(lang);
    for (const key of Object.keys(api.I18N.en)) {
      const params = {};
      for (const p of placeholders(api.I18N.en[key])) params[p.slice(1, -1)] = sample[p.slice(1, -1)];
      assert.equal(api.t(key, params).search(PH), -1, `${lang}.${key}`);
      if (api.I18N.en[key + "_1"]) {
        for (const n of [0, 1, 2, 5, 22, 1000]) {
          const text = api.tn(key, n);
          assert.equal(text.search(PH), -1, `${lang}.${key} ${n}`);
          assert.ok(text.includes(String(n)), `${lang}.${key} ${n}`);
        }
      }
    }
  }
});

test("lookups, fills and counted texts", () => {
  const api = load("en");
  api.setLang("en");
  assert.equal(api.t("space_of", { used: "1 MB" }), "1 MB of {limit}");
  assert.equal(api.t("no_such_key"), "no_such_key");
  assert.equal(api.t("up_available", { v: 0 }), "Version 0 is available.");
  assert.equal(api.t("up_available", { v: "" }), "Version  is available.");
  assert.equal(api.t("up_available", { v: null }), "Version {v} is available.");
  assert.equal(api.t("pf_copy_name", { name: "{v}" }), "{v} (copy)", "a value is inserted as it is, not filled again");
  assert.equal(api.tn("cloud_files", 1), "1 file");
  assert.equal(api.tn("cloud_files", 0), "0 files");
  assert.equal(api.tn("cloud_files", 2), "2 files");
  assert.equal(api.tn("act_files", 1), "Sending settings: {done} of {total} ({size})", "no _1 form: the key's own text");
  api.setLang("pl");
  assert.equal(api.tn("cloud_files", 5), "plików: 5");
  assert.equal(api.tn("cloud_files", 1), "1 plik");
});

test("setLang takes the first two letters of a tag, else the browser's language, else English", () => {
  const cases = [["pt-BR", "en", "pt"], ["PL", "en", "pl"], ["de-DE", "pt-BR", "en"], [null, "es-419", "es"], ["", "", "en"], [undefined, "fr", "en"]];
  for (const [code, browser, want] of cases) {
    const api = load(browser);
    api.setLang(code);
    assert.equal(api.lang(), want, `${code} / ${browser}`);
    assert.equal(api.root.attrs.lang, want);
  }
});

test("errorText names known codes, puts unknown ones in the generic text and never shows a raw placeholder", () => {
  const api = load("en");
  api.setLang("en");
  const cases = [
    [{ code: "name_taken", detail: "secret detail" }, "That name is taken."],
    [{ code: "local", detail: "o cliente do Orvel está aberto" }, "Something went wrong (local)."],
    [{ code: "stopped", detail: "" }, "Something went wrong (stopped)."],
    [{ code: "default" }, "Something went wrong (default)."],
    [{ code: "", detail: "x" }, "Something went wrong (?)."],
    [{ detail: "x" }, "Something went wrong (?)."],
    ["unknown command: foo", "Something went wrong (?)."],
    [new Error("boom"), "Something went wrong (?)."],
    [null, "Something went wrong (?)."],
    [undefined, "Something went wrong (?)."],
  ];
  for (const [err, want] of cases) assert.equal(api.errorText(err), want, JSON.stringify(err));
  for (const lang of ["pt", "es", "pl"]) {
    api.setLang(lang);
    for (const err of [{ code: "" }, null, { code: "weird" }]) assert.equal(api.errorText(err).search(PH), -1, lang);
    assert.match(api.errorText({ code: "weird" }), /\(weird\)/);
  }
});
