// A screen stand-in for the native side: the answers of the commands that the
// home, history, profiles, what-to-back-up, account, cloud space and market screens call, in the JSON shapes
// the native commands give. Tests pass them as scripted answers to the
// start-up stand-in, overriding single entries; the real native test host
// replaces both.
"use strict";

function version(id, over = {}) {
  return {
    id,
    created_at: 1770000000 - id * 3600,
    device_name: "Desk",
    os: "windows",
    client_version: "1.2.0",
    reason: "change",
    restored_from: null,
    pinned: false,
    files: 12,
    size: 40960,
    lines: [`Hotkey set “Main”: F${id} now casts a spell`],
    current: false,
    ...over,
  };
}

function summary(channel, over = {}) {
  return {
    channel,
    options: { files: 1, size: 20480 },
    characters: { files: 6, size: 8192 },
    character_folders: 2,
    minimap: { files: 1, size: 1048576 },
    screenshots: { files: 14, size: 3 * 1048576 },
    ...over,
  };
}

function profile(id, name, over = {}) {
  return {
    id,
    name,
    lines: [{ channel: "live", updated_at: 1770000000, device_name: "Desk" }],
    devices: [{ name: "Desk" }],
    ...over,
  };
}

const PARTS = ["hotkeys", "options", "characters", "minimap", "screenshots"];

function choice(on = ["hotkeys", "options", "characters"], locked = false) {
  return {
    parts: PARTS.map((part) => ({ part, on: on.includes(part), locked: part === "screenshots" && locked })),
    fixed: [
      ["fixed_login", "fixed_login_why"],
      ["fixed_window", "fixed_window_why"],
      ["fixed_cache", "fixed_cache_why"],
    ],
    shots: {
      limit: 104857600,
      used: 31457280,
      max: 524288000,
      ways: [
        { way: "character", earned: 50, worth: 25 },
        { way: "2fa", earned: 0, worth: 50 },
        { way: "second_pc", earned: 50, worth: 0 },
        { way: "invite", earned: 0, worth: 50 },
        { way: "moon_phase", earned: 0, worth: 0 },
      ],
      invite: "ABC123",
      invites_pending: 1,
    },
  };
}

function shotsOverview(over = {}) {
  return {
    events: [
      { key: "LevelUp", here: 5, cloud: 8, cloud_size: 8 * 1048576 },
      { key: "DeathPvE", here: 2, cloud: 4, cloud_size: 4 * 1048576 },
      { key: "Unheard", here: 1, cloud: 0, cloud_size: 0 },
    ],
    characters: [
      { key: "Ana Knight", here: 6, cloud: 9, cloud_size: 9 * 1048576 },
      { key: "Bo Druid", here: 2, cloud: 3, cloud_size: 3 * 1048576 },
    ],
    filter: { skip_events: [], skip_characters: [] },
    on: true,
    ...over,
  };
}

function card(id, over = {}) {
  return {
    id,
    name: "Set " + id,
    author: "bo",
    parts: ["hotkeys", "options"],
    likes: id,
    downloads: id * 2,
    liked: false,
    level_min: null,
    level_max: null,
    vocations: ["knight"],
    tags: ["hunt"],
    ...over,
  };
}

function item(id, over = {}) {
  return {
    ...card(id),
    parts: ["hotkeys", "options", "characters", "minimap"],
    description: "Line one\nLine two",
    forked_from: null,
    forked_name: null,
    size: 20480,
    attached: false,
    mine: false,
    hidden: false,
    content_at: 1770000000,
    summary: { hotkey_sets: ["Main", "PvP"], options: 3, character_files: 1, minimap_files: 4, markers: true },
    ...over,
  };
}

// One search page of 20 per page over `total` results.
function searchPage(page, total, per = 20) {
  const first = (page - 1) * per + 1;
  const n = Math.max(0, Math.min(per, total - first + 1));
  return { items: Array.from({ length: n }, (_, i) => card(first + i)), page, per_page: per, total };
}

function mine(over = {}) {
  return {
    attached: [
      { id: 7, name: "Knight bars", author: "bo", parts: ["hotkeys"], likes: 3, downloads: 9, liked: false, content_at: 1770000500 },
      { id: 8, name: "Old map", author: "cy", parts: ["minimap"], likes: 1, downloads: 2, liked: false, content_at: 1760000000 },
    ],
    published: [],
    applied: { 8: 1760000000 },
    ...over,
  };
}

// The answers of every command these screens call.
function screenAnswers(over = {}) {
  const page = [1, 2, 3].map((id) => version(id));
  page[0].current = true;
  return {
    cloud_summary: { ok: [summary("live")] },
    market_mine: { ok: mine() },
    save_now: { ok: null },
    set_paused: { ok: null },
    choose: { ok: { outcome: "pulled", version: 9, from: "Laptop" } },
    history: { ok: page },
    pin: { ok: null },
    go_back: { ok: { outcome: "restored", version: 2, from: "Desk" } },
    undo: { ok: { undone: true } },
    profiles: { ok: { profiles: [profile(1, "Main"), profile(2, "Laptop set", { devices: [] })], current: 1 } },
    use_profile: { ok: [{ outcome: "pulled", version: 4, from: "Laptop" }] },
    new_profile: { ok: [{ outcome: "saved", version: 5, changes: [], first: true }] },
    rename_profile: { ok: null },
    duplicate_profile: { ok: 3 },
    delete_profile: { ok: null },
    choice: { ok: choice() },
    set_choice: { ok: choice() },
    shots_overview: { ok: shotsOverview() },
    set_shots_filter: { ok: { skip_events: [], skip_characters: [] } },
    delete_cloud_shots: { ok: { removed: 12, freed: 12 * 1048576 } },
    me: { ok: { user: "ana", email: "ana@example.test", totp: false, shots: choice().shots } },
    devices: {
      ok: [
        { id: 1, name: "Desk", os: "windows", last_seen: 1770000000, current: true },
        { id: 2, name: null, os: null, last_seen: null, current: false },
      ],
    },
    local_characters: {
      ok: [
        { channel: "live", id: "101", nickname: "Ana Knight" },
        { channel: "test", id: "101", nickname: "Ana Knight" },
        { channel: "live", id: "102", nickname: null },
      ],
    },
    app_version: { ok: "1.4.0" },
    set_device_name: { ok: null },
    set_lang: { ok: null },
    set_close_action: { ok: null },
    set_nickname: { ok: null },
    revoke_device: { ok: null },
    change_password: { ok: null },
    change_email: { ok: null },
    logout: { ok: null },
    totp_setup: {
      ok: {
        secret: "JBSWY3DPEHPK3PXP",
        uri: "otpauth://totp/Orvel:ana?secret=JBSWY3DPEHPK3PXP",
        qr_svg: '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 29 29" width="200" height="200"><rect width="29" height="29" fill="#fff"/><path d="M4 4h7v7H4zM18 4h7v7h-7zM4 18h7v7H4zM13 13h3v3h-3z" fill="#000"/></svg>',
      },
    },
    totp_enable: { ok: ["aaaa-1111", "bbbb-2222", "cccc-3333", "dddd-4444"] },
    totp_disable: { ok: null },
    save_text: { ok: "/home/ana/Downloads/orvel-backup-recovery-codes.txt" },
    characters: { ok: { characters: [{ name: "Ana Knight" }], waiting: [] } },
    screenshot_names: { ok: ["ana knight", "Bo Druid", "Cy", "Di", "Ed", "Fo", "Gu", "Hal"] },
    verify_character: { ok: { name: "Bo Druid", verified: false, code: "ORV-7781", error: null, retry_after: null } },
    check_character: { ok: { name: "Bo Druid", verified: false, code: "ORV-7781", error: "not_yet", retry_after: null } },
    remove_character: { ok: true },
    market_tags: { ok: ["hunt", "pvp", "my own tag"] },
    market_search: { ok: searchPage(1, 3) },
    market_get: { ok: item(7) },
    market_like: { ok: { likes: 8, liked: true } },
    market_attach: { ok: { attached: true } },
    market_fork: { ok: 99 },
    market_delete: { ok: null },
    ...over,
  };
}

module.exports = { screenAnswers, card, item, searchPage, version, summary, profile, choice, shotsOverview, mine };
