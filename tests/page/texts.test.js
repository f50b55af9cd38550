// The phrase table and its four functions, run in a plain script context.
"use strict";
const test = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");
const { UI, pageProgram } = require("./harness");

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
  for (const lang of ["pt", "es", "pl"]) assert.deepEqual(Object.keys(I18N[lang]), keys, lang);
  for (const key of keys) {
    const want = placeholders(I18N.en[key]);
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
  // Polish quotes its names with „…”, never with the English pair.
  for (const [key, text] of Object.entries(I18N.pl)) assert.ok(!/[“]/.test(text), `pl.${key}`);
});

test("a language's table is built when it is first read, and a page in one language builds only that one", () => {
  const { I18N, t, setLang } = load("pl-PL");
  const built = () => Object.keys(I18N).filter((lang) => !Object.getOwnPropertyDescriptor(I18N, lang).get);
  assert.deepEqual(built(), []);
  setLang();
  assert.equal(t("nav_home"), "Start");
  assert.deepEqual(built(), ["pl"]);
  // Kept once built: the same table answers every read.
  assert.equal(I18N.pl, I18N.pl);
  setLang("es");
  assert.equal(t("nav_history"), "Historial");
  assert.deepEqual(built(), ["es", "pl"]);
});

// The keys the screens are built on, by screen: the table holds every one.
const SCREEN_KEYS = [
  // Frame, status pill and tabs
  "nav_home", "nav_history", "nav_profiles", "nav_choice", "nav_space", "nav_account", "nav_market", "st_saved",
  "st_working", "st_paused", "st_offline", "st_choose", "st_no_client", "st_signed_out", "app",
  // Desktop notifications
  "n_restored_title", "n_restored", "n_pulled_title", "n_pulled", "n_choose_title", "n_choose", "n_waiting_title",
  "n_waiting", "n_recovered_title", "n_lost_title",
  // What recovery did, on home and in its notice
  "r_undo_finished", "r_rolled_back", "r_lost", "r_journal_lost",
  // Update banner and update check
  "up_available", "up_btn", "up_working", "up_none",
  // Words shared by several screens
  "back", "copy", "copied", "saved", "never", "a_computer",
  // Theme button
  "theme_to_dark", "theme_to_light",
  // Close dialog
  "cl_title", "cl_info", "cl_info_bar", "cl_no_tray", "cl_no_tray_gnome", "cl_how", "cl_remember", "cl_tray",
  "cl_minimize", "cl_quit",
  // Sign-in box
  "auth_login", "auth_register", "auth_forgot", "auth_same_account", "f_login", "f_password", "f_otp", "f_name",
  "f_email", "f_invite", "f_code", "f_new_password", "send_code", "change_password_btn", "code_sent",
  "password_changed",
  // Home screen
  "last_check", "save_now", "pause", "resume", "no_client_info", "ch_live", "ch_test", "o_nothing", "o_saved",
  "o_saved_first", "o_pulled", "o_restored", "o_adopted", "o_waiting", "choose_title", "choose_info", "choose_cloud",
  "choose_here", "shots_off", "shots_sent", "shots_sent_1", "shots_full", "shots_rejected", "shots_rejected_1",
  "shots_skipped", "shots_skipped_1", "get_space", "act_files", "act_shots", "cloud_title", "cloud_options",
  "cloud_characters", "cloud_characters_1", "cloud_minimap", "cloud_shots", "cloud_files", "cloud_files_1",
  "cloud_photos", "cloud_photos_1", "cloud_info", "mk_home_title",
  // History screen
  "reason_copy", "reason_first", "reason_change", "reason_restore", "current", "go_back", "pin", "unpin", "pin_info",
  "undo", "undone", "nothing_to_undo", "no_lines", "first_line", "more", "load_more", "empty_history",
  "confirm_go_back", "went_back", "history_info",
  // Profiles screen and profile choice
  "pf_new_title", "pf_new_info", "pf_use", "pf_use_here", "pf_confirm_use", "pf_create", "pf_create_btn", "pf_name",
  "pf_updated", "pf_empty", "pf_used_by", "pf_unused", "pf_this", "pf_rename", "pf_duplicate", "pf_delete",
  "pf_copy_name", "pf_save", "pf_confirm_delete", "pf_info", "pf_waiting", "pf_profile", "pf_done", "pf_created",
  "pf_test",
  // What-to-save screen
  "choice_title", "choice_saved", "p_hotkeys", "p_hotkeys_i", "p_options", "p_options_i", "p_characters",
  "p_characters_i", "p_minimap", "p_minimap_i", "p_screenshots", "p_screenshots_i", "off_info", "never_title",
  "fixed_login", "fixed_login_why", "fixed_window", "fixed_window_why", "fixed_cache", "fixed_cache_why",
  // Screenshot picker
  "shots_choose", "shots_choose_info", "shots_choose_off", "by_type", "by_character", "shots_counts", "shots_delete",
  "confirm_delete_shots", "shots_deleted", "no_shots_here",
  // Screenshot event names
  "ev_LevelUp", "ev_SkillUp", "ev_Achievement", "ev_DeathPvE", "ev_DeathPvP", "ev_BossKill", "ev_BossDefeated",
  "ev_PlayerKill", "ev_PlayerKillFull", "ev_PlayerKillAssist", "ev_PvPAttack", "ev_PlayerAttacking",
  "ev_RewardChest", "ev_TrackedLoot", "ev_ValuableLoot", "ev_TreasureFound", "ev_BestiaryFull", "ev_BestiaryPartly",
  "ev_BestiaryEntryCompleted", "ev_BestiaryEntryUnlocked", "ev_GiftOfLife", "ev_LowHitPoints", "ev_LowHealth",
  "ev_NewMaxDamage", "ev_HighestDamageDealt", "ev_NewMaxHealing", "ev_HighestHealingDone",
  // Cloud space screen
  "space_title", "space_of", "space_zero", "space_max", "w_character", "w_character_more", "w_2fa", "w_second_pc",
  "w_invite", "w_invited", "w_done", "w_earned", "second_pc_info", "invite_info", "invite_pending",
  "invite_pending_1", "go_2fa", "v_name", "v_get_code", "v_steps", "v_open", "v_check", "v_ok", "v_not_yet",
  "v_not_found", "v_remove", "v_found_in_shots",
  // Account screen
  "acc_device", "acc_lang", "acc_autostart", "acc_autostart_i", "acc_2fa", "acc_2fa_on", "acc_2fa_off",
  "acc_password", "acc_email", "acc_devices", "acc_characters", "acc_characters_i", "acc_close", "acc_close_ask",
  "acc_close_tray", "acc_close_quit", "acc_theme", "acc_theme_system", "acc_theme_light", "acc_theme_dark",
  "lang_auto", "turn_on", "turn_off", "totp_scan", "totp_codes", "codes_download", "codes_saved", "codes_file_title",
  "f_old_password", "this_device", "revoke", "last_seen", "logout", "confirm_logout", "confirm_revoke", "version",
  "check_updates",
  // Market
  "save", "mk_publish", "mk_explore", "mk_mine", "mk_search_ph", "mk_any_vocation", "mk_level", "mk_sort_popular",
  "mk_sort_likes", "mk_sort_new", "mk_empty", "mk_more", "mk_by", "mk_level_range", "mk_level_from", "mk_level_upto",
  "mk_level_any", "mk_likes", "mk_downloads", "mk_attached", "mk_attached_i", "mk_attached_none", "mk_published",
  "mk_published_none", "mk_apply", "mk_apply_again", "mk_applied_here", "mk_edit", "mk_update_content", "mk_hidden",
  "mk_gone", "mk_sets", "mk_options_n", "mk_options_n_1", "mk_files_n", "mk_files_n_1", "mk_markers", "mk_based_on",
  "mk_like", "mk_unlike", "mk_contents", "mk_size", "mk_attach", "mk_detach", "mk_attached_ok", "mk_detached",
  "mk_fork", "mk_forked", "mk_site", "mk_yours", "mk_delete", "mk_confirm_delete", "mk_deleted", "mk_apply_title",
  "mk_which_orvel", "mk_replace_sets", "mk_replace_sets_i", "mk_which_chars", "mk_no_chars", "mk_keep_markers",
  "mk_apply_info", "mk_apply_go", "mk_applied", "mk_publish_title", "mk_update_title", "mk_edit_title", "mk_what",
  "mk_private_info", "mk_sets_label", "mk_char_label", "mk_pick_one", "mk_pick_set", "mk_pick_char", "mk_sending",
  "mk_published_ok", "mk_updated", "mp_hotkeys", "mp_options", "mp_characters", "mp_minimap", "tag_hunt", "tag_pvp",
  "tag_war", "tag_boss", "tag_team", "tag_solo", "tag_quest", "tag_training", "tag_beginner", "tag_minimal",
  "tag_performance", "f_mk_name", "f_mk_description", "f_level_min", "f_level_max", "f_vocations", "f_tags",
  "f_custom_tags",
  // Error messages, read by `errorText`
  "e_invalid", "e_otp_required", "e_bad_otp", "e_rate_limited", "e_name_taken", "e_email_taken", "e_bad_email",
  "e_bad_password", "e_bad_name", "e_bad_code", "e_network", "e_network_act", "e_network_saved", "e_client_running", "e_busy", "e_shots_locked", "e_unauthorized",
  "e_no_character", "e_lookup_failed", "e_no_code", "e_no_client", "e_totp_already_on", "e_totp_not_pending",
  "e_profile_in_use", "e_too_many_profiles", "e_bad_profile", "e_no_profile", "e_update", "e_default",
  "e_bad_profile_name", "e_bad_description", "e_bad_level", "e_bad_vocation", "e_bad_tag", "e_too_many_tags",
  "e_too_many", "e_market_full", "e_empty_part", "e_private_key", "e_too_large", "e_missing_blobs",
  "e_storage_unavailable", "e_not_found", "e_too_many_files",
];

test("the table holds every key the screens are built on", () => {
  const { I18N } = load("en");
  assert.deepEqual(SCREEN_KEYS.filter((k) => !Object.prototype.hasOwnProperty.call(I18N.en, k)), []);
});

// Every key the page program names: each literal handed to t, tn or lookup,
// each literal that a table of the program maps to a key, and the families
// built at run time from a prefix and the program's own lists.
function keysThePageUses(program) {
  const keys = new Set();
  const literal = /\b(?:t|tn|lookup)\(\s*"([A-Za-z0-9_]+)"/g;
  // A literal that ends in "_" is the prefix of a family, listed below.
  for (const m of program.matchAll(literal)) if (!m[1].endsWith("_")) keys.add(m[1]);
  // Keys held in the program's tables and looked up later: notices, ways.
  for (const m of program.matchAll(/"((?:n|w)_[a-z0-9_]*[a-z0-9])"/g)) keys.add(m[1]);
  const list = (name) => {
    const m = program.match(new RegExp(`const ${name} = \\[([^\\]]*)\\]`));
    assert.ok(m, name);
    return Array.from(m[1].matchAll(/"([^"]+)"/g), (x) => x[1]);
  };
  const families = {
    nav_: ["home", "history", "profiles", "market", "choice", "space", "account"],
    p_: ["hotkeys", "options", "characters", "minimap", "screenshots"],
    acc_theme_: ["system", "light", "dark"],
    acc_close_: ["ask", "tray", "quit"],
    auth_: ["login", "register", "forgot"],
    mk_sort_: ["popular", "likes", "new"],
    mk_: ["explore", "mine"],
    tag_: list("TYPE_TAGS"),
    mp_: list("MARKET_PARTS"),
  };
  for (const [prefix, words] of Object.entries(families)) {
    for (const w of words) {
      keys.add(prefix + w);
      if (prefix === "p_") keys.add(prefix + w + "_i");
    }
  }
  return keys;
}

test("every key the page names is in all four languages, and the counted ones have their one-form", () => {
  const { I18N } = load("en");
  const used = keysThePageUses(pageProgram());
  assert.ok(used.size > 250, `the scan finds the page's keys (${used.size})`);
  for (const lang of Object.keys(I18N)) {
    assert.deepEqual([...used].filter((k) => !Object.prototype.hasOwnProperty.call(I18N[lang], k)), [], lang);
  }
  // A counted text has its one-form, or one would read "1 files".
  for (const m of pageProgram().matchAll(/\btn\(\s*"([A-Za-z0-9_]+)"/g)) {
    assert.ok(Object.prototype.hasOwnProperty.call(I18N.en, m[1] + "_1"), m[1]);
  }
});

test("t and tn fill every placeholder the page passes, in every language", () => {
  const api = load("en");
  const sample = { n: 5, name: "Main", when: "yesterday", device: "PC", list: "PC, Laptop", v: "0.2.0", from: "PC",
    done: 1, total: 3, size: "2 MB", used: "1 MB", limit: "5 MB", max: "50 MB", mb: "10 MB", s: 30, path: "/tmp/x.txt",
    here: 2, cloud: 4, author: "ana", min: 8, sets: "A, B", code: "local", action: "Remove", files: "70,000",
    fit: "64,480" };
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
    [{ code: "busy", detail: "" }, "The app is busy with too many requests. Try again in a moment."],
    [{ code: "default" }, "Something went wrong (default)."],
    [{ code: "", detail: "x" }, "Something went wrong (?)."],
    [{ detail: "x" }, "Something went wrong (?)."],
    ["unknown command: foo", "Something went wrong (?)."],
    [new Error("boom"), "Something went wrong (?)."],
    [null, "Something went wrong (?)."],
    [undefined, "Something went wrong (?)."],
  ];
  for (const [err, want] of cases) assert.equal(api.errorText(err), want, JSON.stringify(err));
  // A version with too many files: both numbers from the detail, and "?" for
  // what a detail does not give, never a placeholder.
  const tooMany = [
    ["70000/64480", "This version would hold 70000 files, and at most 64480 fit in one. It was not saved: choose less under What to back up."],
    ["70000", "This version would hold 70000 files, and at most ? fit in one. It was not saved: choose less under What to back up."],
    ["lots", "This version would hold ? files, and at most ? fit in one. It was not saved: choose less under What to back up."],
  ];
  for (const [detail, want] of tooMany) assert.equal(api.errorText({ code: "too_many_files", detail }), want, detail);
  for (const lang of ["pt", "es", "pl"]) {
    api.setLang(lang);
    const text = api.errorText({ code: "too_many_files", detail: "70000/64480" });
    assert.ok(text.includes("70000") && text.includes("64480") && text.search(PH) === -1, `${lang}: ${text}`);
  }
  for (const lang of ["pt", "es", "pl"]) {
    api.setLang(lang);
    for (const err of [{ code: "" }, null, { code: "weird" }]) assert.equal(api.errorText(err).search(PH), -1, lang);
    assert.match(api.errorText({ code: "weird" }), /\(weird\)/);
  }
});

test("Spanish keeps one word for password and one for the computer, Polish declines the game's name, and a failed check has its own sentence", () => {
  const { I18N } = load("en");
  const es = Object.entries(I18N.es);
  assert.deepEqual(es.filter(([, v]) => /\bclave\b/i.test(v)).map(([k]) => k), []);
  assert.deepEqual(es.filter(([k, v]) => k !== "tag_team" && /\bequipos?\b/i.test(v)).map(([k]) => k), []);
  assert.equal(I18N.es.auth_forgot, "Olvidé la contraseña");
  assert.equal(I18N.es.unpin, "Quitar fijación");
  assert.match(I18N.es.last_seen, /^vista /, "agrees with computadora");
  assert.deepEqual(es.filter(([, v]) => /No encontré/.test(v)).map(([k]) => k), []);
  const pl = Object.entries(I18N.pl);
  assert.deepEqual(pl.filter(([, v]) => /\b(w|do|z|od|na) Orvel(?![a-ząęłńóśźż]| Backup)/.test(v)).map(([k]) => k), []);
  assert.deepEqual(pl.filter(([, v]) => /można to cofnąć/.test(v)).map(([k]) => k), []);
  assert.equal(I18N.en.e_update_check, "Could not check for updates. Try again later.");
  assert.equal(I18N.pt.e_update_check, "Não foi possível procurar atualizações. Tente de novo mais tarde.");
  for (const lang of Object.keys(I18N)) assert.notEqual(I18N[lang].e_update_check, I18N[lang].e_update, lang);
});
