// The account screen: settings, two-step sign-in, devices, characters,
// password and e-mail, sign-out.

const LANGS = [
  ["pt", "Português"],
  ["en", "English"],
  ["es", "Español"],
  ["pl", "Polski"],
];
const CODES_FILE = "orvel-backup-recovery-codes.txt";

function options(list, chosen) {
  return list.map(([v, label]) => `<option value="${esc(v)}"${v === chosen ? " selected" : ""}>${esc(label)}</option>`).join("");
}

// The QR image comes as a whole SVG document from the native side; only its
// drawing elements and their geometry go into the page.
const QR_TAGS = new Set(["svg", "rect", "path", "g"]);
const QR_ATTRS = new Set(["viewBox", "width", "height", "x", "y", "d", "fill", "stroke", "shape-rendering", "xmlns", "transform"]);

function qrMarkup(text) {
  const doc = new DOMParser().parseFromString(String(text || ""), "image/svg+xml");
  const root = doc.documentElement;
  if (!root || root.localName !== "svg") return "";
  const walk = (el) => {
    for (const child of Array.from(el.children)) {
      if (!QR_TAGS.has(child.localName)) child.remove();
      else walk(child);
    }
    for (const a of Array.from(el.attributes)) {
      if (!QR_ATTRS.has(a.name) || /^\s*(javascript|data):/i.test(a.value)) el.removeAttribute(a.name);
    }
  };
  walk(root);
  return new XMLSerializer().serializeToString(root);
}

// `inPlace`: drawn again after an action on the screen (see waitingOrShown).
async function accountView(inPlace) {
  const waiting = waitingOrShown("nav_account", inPlace);
  const soft = (p) => quiet(p);
  // The account's own cards need the server; the settings of this computer
  // do not, so a failed "me" leaves them on show beside the failure.
  const [asked, devices, chars, auto, settings, version] = await latest("view", waiting, () => Promise.all([
    invoke("me").then(
      (me) => ({ me }),
      (failed) => ({ failed }),
    ),
    soft(invoke("devices")),
    soft(invoke("local_characters")),
    soft(invoke("autostart", { on: null })),
    soft(invoke("settings")),
    soft(invoke("app_version")),
  ]));
  if (!settings) return;
  state.settings = settings;
  const ver = version === undefined || version === null ? "?" : String(version);
  const view = $("#view");
  const me = asked.me;
  if (!me) {
    const user = (state.status && state.status.user) || "";
    const html =
      `<h1>${esc(user)}</h1>` +
      settingsCard(settings, auto, ver) +
      `<div class="card" id="acc-failed"></div>` +
      `<button class="btn danger" type="button" id="logout">${esc(t("logout"))}</button>`;
    const screen = drawView(html);
    const spot = $("#acc-failed", view);
    spot.retry = whileShown(screen, () => accountView());
    waitFailed(spot, asked.failed);
    wireSettings(view, ver);
    wireLogout(view);
    return;
  }
  let html = `<h1>${esc(me.user)}</h1><p class="muted">${esc(me.email || "")}</p>`;
  html += settingsCard(settings, auto, ver);
  html += accountCards(me, devices, chars, settings);
  wireAccount(view, drawView(html), me, ver);
}

// One of the account screen's fields: its label and its control.
function labelled(key, inner) {
  return `<label class="field"><span>${esc(t(key))}</span>${inner}</label>`;
}

// This computer's settings: held by the program, so shown with or without
// the server.
function settingsCard(settings, auto, ver) {
  return (
    `<div class="card">` +
    labelled(
      "acc_device",
      `<input id="device" maxlength="60" value="${esc(settings.device_name)}" aria-describedby="device-hint">` +
        `<span class="small muted" id="device-hint">${esc(t("acc_device_hint"))}</span>`,
    ) +
    labelled("acc_lang", `<select id="lang"><option value="">${esc(t("lang_auto"))}</option>${options(LANGS, settings.lang)}</select>`) +
    `<div class="opt" data-tiphost><span class="name" id="autostart-name">${esc(t("acc_autostart"))}</span>${info(t("acc_autostart_i"), t("acc_autostart"))}<span class="grow"></span>` +
    `<label class="switch"><input type="checkbox" id="autostart" aria-labelledby="autostart-name"${auto === true ? " checked" : ""}><span></span></label></div>` +
    labelled(
      "acc_theme",
      `<select id="theme">${options(
        ["system", "light", "dark"].map((v) => [v, t("acc_theme_" + v)]),
        settings.theme || "system",
      )}</select>`,
    ) +
    labelled(
      "acc_close",
      `<select id="close-action">${options(
        ["ask", "tray", "quit"].map((v) => [v, t("acc_close_" + v)]),
        settings.close_action || "ask",
      )}</select>`,
    ) +
    `<div class="row between"><span class="muted">${esc(t("version", { v: ver }))}</span>` +
    `<button class="btn" type="button" id="check-update">${esc(t("check_updates"))}</button></div></div>`
  );
}

// The account's cards, from the server's answers.
function accountCards(me, devices, chars, settings) {
  let html =
    `<div class="card" id="totp"><h2>${esc(t("acc_2fa"))} <span class="badge${me.totp ? " here" : ""}">${esc(t(me.totp ? "acc_2fa_on" : "acc_2fa_off"))}</span></h2>` +
    `<div id="totp-body"><button class="btn${me.totp ? "" : " primary"}" type="button" id="totp-btn">${esc(t(me.totp ? "turn_off" : "turn_on"))}</button></div>` +
    `<div class="error" id="totp-err"></div></div>`;
  html += `<div class="card"><h2>${esc(t("acc_devices"))}</h2>`;
  for (const d of Array.isArray(devices) ? devices : []) {
    // The server learns a computer's name only at its sign-in: this computer
    // is shown under the name its settings hold now.
    const name = d.current && settings.device_name ? settings.device_name : d.name || "?";
    html +=
      `<div class="row between line"${d.current ? " data-here" : ""}><div><div><span id="dev-${esc(d.id)}"${d.current ? " data-here-name" : ""}>${esc(name)}</span>${d.current ? ` <span class="badge here">${esc(t("this_device"))}</span>` : ""}</div>` +
      `<div class="small muted" id="dev-${esc(d.id)}-seen">${esc(d.os || "")} · ${esc(t("last_seen", { when: ago(d.last_seen) }))}</div></div>` +
      // Described by its computer's name and last sign of life: each "Remove" says which.
      (d.current
        ? ""
        : `<button class="btn danger" type="button" data-revoke="${esc(d.id)}" data-name="${esc(d.name || "?")}" aria-describedby="dev-${esc(d.id)} dev-${esc(d.id)}-seen">${esc(t("revoke"))}</button>`) +
      `</div>`;
  }
  html += `</div>`;
  if (Array.isArray(chars) && chars.length > 0) {
    html += `<div class="card"><div class="row" data-tiphost><h2>${esc(t("acc_characters"))}</h2>${info(t("acc_characters_i"), t("acc_characters"))}</div>`;
    // A folder number found in both installations shows twice; each row then
    // says which installation it was found in.
    const both = new Set(chars.map((c) => c.channel)).size > 1;
    chars.forEach((c, i) => {
      const where = both ? `<br><span class="small" id="nick-${i}">${esc(channelName(c.channel))}</span>` : "";
      html +=
        `<div class="row line"><span class="muted" style="width:110px">#${esc(c.id)}${where}</span>` +
        `<input class="btn grow" data-nick="${esc(c.id)}" value="${esc(c.nickname || "")}" placeholder="${esc(t("v_name"))}" aria-label="${esc(t("v_name") + " #" + c.id)}"${
          both ? ` aria-describedby="nick-${i}"` : ""
        }></div>`;
    });
    html += `</div>`;
  }
  // Forms, so that Enter in a field sends them as the button does.
  html +=
    `<form class="card" id="pw-form" novalidate><h2>${esc(t("acc_password"))}</h2>` +
    labelled("f_old_password", `<input id="pw-old" type="password" autocomplete="current-password">`) +
    labelled("f_new_password", `<input id="pw-new" type="password" autocomplete="new-password">`) +
    `<button class="btn" type="submit" id="pw-btn">${esc(t("change_password_btn"))}</button><div class="error" id="pw-err"></div></form>`;
  html +=
    `<form class="card" id="em-form" novalidate><h2>${esc(t("acc_email"))}</h2>` +
    labelled("f_email", `<input id="em-new" type="email" value="${esc(me.email || "")}">`) +
    labelled("f_password", `<input id="em-pw" type="password" autocomplete="current-password">`) +
    `<button class="btn" type="submit" id="em-btn">${esc(t("acc_email"))}</button><div class="error" id="em-err"></div></form>`;
  html += `<button class="btn danger" type="button" id="logout">${esc(t("logout"))}</button>`;
  return html;
}

// The server answers a wrong password on these forms with the code of a
// failed sign-in; here it can only mean the password typed on the form.
function passwordChecked(promise) {
  return promise.catch((err) => Promise.reject(err && err.code === "invalid" ? { ...err, code: "wrong_password" } : err));
}

// `screen` stands for this drawing of the screen: what follows an action
// draws only while it is on show.
function wireAccount(view, screen, me, ver) {
  const savedToast = () => toast(t("saved"));
  const again = whileShown(screen, () => accountView(true));
  wireSettings(view, ver);
  wireLogout(view);
  for (const b of $$("[data-revoke]", view)) {
    b.addEventListener("click", async () => {
      if (!(await askDestructive(t("confirm_revoke", { name: b.dataset.name }), t("revoke")))) return;
      act(b, () => invoke("revoke_device", { id: Number(b.dataset.revoke) })).then(again, shown);
    });
  }
  for (const input of $$("[data-nick]", view)) {
    input.addEventListener("change", () => {
      quiet(invoke("set_nickname", { id: input.dataset.nick, name: input.value }).then(savedToast));
    });
  }
  onSubmit($("#pw-form", view), () => {
    const old = $("#pw-old", view);
    const neu = $("#pw-new", view);
    act($("#pw-btn", view), () => passwordChecked(invoke("change_password", { old: old.value, new: neu.value })), $("#pw-err", view)).then(() => {
      savedToast();
      old.value = "";
      neu.value = "";
    }, shown);
  });
  onSubmit($("#em-form", view), () => {
    const args = { password: $("#em-pw", view).value, email: $("#em-new", view).value };
    act($("#em-btn", view), () => passwordChecked(invoke("change_email", args)), $("#em-err", view)).then(savedToast, shown);
  });
  $("#totp-btn", view).addEventListener("click", (ev) => {
    if (me.totp) {
      totpOff();
      return;
    }
    act(ev.currentTarget, () => invoke("totp_setup"), $("#totp-err")).then(whileShown(screen, totpOn), shown);
  });
}

// The settings card's controls; none of them needs the server.
function wireSettings(view, ver) {
  const savedToast = () => toast(t("saved"));
  $("#device", view).addEventListener("change", (ev) => {
    const name = ev.target.value;
    quiet(
      invoke("set_device_name", { name }).then(() => {
        const here = $("[data-here-name]", view);
        if (here && name) here.textContent = name;
        savedToast();
      }),
    );
  });
  $("#lang", view).addEventListener("change", (ev) => {
    const lang = ev.target.value === "" ? null : ev.target.value;
    quiet(
      invoke("set_lang", { lang }).then(() => {
        if (state.settings) state.settings.lang = lang;
        setLang(lang);
        render();
      }),
    );
  });
  $("#autostart", view).addEventListener("change", (ev) => {
    act(null, () => invoke("autostart", { on: ev.target.checked })).then(savedToast, shown);
  });
  $("#theme", view).addEventListener("change", (ev) => setTheme(ev.target.value));
  $("#close-action", view).addEventListener("change", (ev) => {
    const action = ev.target.value;
    quiet(
      invoke("set_close_action", { action }).then(() => {
        if (state.settings) state.settings.close_action = action;
        savedToast();
      }),
    );
  });
  $("#check-update", view).addEventListener("click", (ev) => {
    // A check that could not be made has a sentence of its own: it must not
    // read as a failed update, nor as the newest version.
    const check = () => invoke("update_check").catch(() => Promise.reject({ code: "update_check" }));
    act(ev.currentTarget, check).then((u) => {
      if (u) {
        state.update = u;
        renderBanner();
        toast(t("up_available", { v: u.version }));
      } else {
        toast(t("up_none", { v: ver }));
      }
    }, shown);
  });
}

function wireLogout(view) {
  $("#logout", view).addEventListener("click", async () => {
    if (!(await askDestructive(t("confirm_logout"), t("logout")))) return;
    quiet(invoke("logout"));
  });
}

function totpOn(setup) {
  const body = $("#totp-body");
  if (!body || !setup) return;
  body.innerHTML =
    `<p class="muted">${esc(t("totp_scan"))}</p><div class="row">` +
    `<div class="qr" style="width:180px">${qrMarkup(setup.qr_svg)}</div>` +
    `<form class="stack grow" novalidate><div class="code small">${esc(setup.secret)}</div>` +
    `<label class="field"><span>${esc(t("f_otp"))}</span><input id="totp-code" inputmode="numeric" autocomplete="one-time-code" maxlength="6"></label>` +
    `<button class="btn primary" type="submit" id="totp-ok">${esc(t("turn_on"))}</button></form></div>`;
  onSubmit($("form", body), () => {
    const code = $("#totp-code", body).value;
    act($("#totp-ok", body), () => invoke("totp_enable", { code }), $("#totp-err")).then(showCodes, shown);
  });
}

function codesFile(codes) {
  const user = (state.status && state.status.user) || "";
  const when = new Intl.DateTimeFormat(LANG, { dateStyle: "medium", timeStyle: "short" }).format(new Date());
  return [t("codes_file_title"), user + " · " + when, "", ...codes, "", t("totp_codes")].join("\n") + "\n";
}

function showCodes(list) {
  const body = $("#totp-body");
  if (!body) return;
  const codes = (Array.isArray(list) ? list : []).map(String);
  // Two-step sign-in is on from this answer, whatever is done with the codes.
  const badge = $("#totp h2 .badge");
  if (badge) {
    badge.classList.add("here");
    badge.textContent = t("acc_2fa_on");
  }
  body.innerHTML =
    `<p>${esc(t("totp_codes"))}</p><div class="code codes">${codes.map((c) => `<div>${esc(c)}</div>`).join("")}</div>` +
    `<div class="buttons"><button class="btn primary" type="button" id="save-codes">${esc(t("codes_download"))}</button>` +
    `<button class="btn" type="button" id="copy-codes">${esc(t("copy"))}</button>` +
    `<button class="btn" type="button" id="totp-done">OK</button></div>`;
  $("#copy-codes", body).addEventListener("click", () => copy(codes.join("\n")));
  $("#save-codes", body).addEventListener("click", (ev) => {
    act(ev.currentTarget, () => invoke("save_text", { name: CODES_FILE, content: codesFile(codes) })).then(
      (path) => toast(t("codes_saved", { path })),
      shown,
    );
  });
  $("#totp-done", body).addEventListener("click", () => accountView(true));
}

function totpOff() {
  const body = $("#totp-body");
  if (!body) return;
  body.innerHTML =
    `<form novalidate><label class="field"><span>${esc(t("f_password"))}</span><input id="totp-pw" type="password" autocomplete="current-password"></label>` +
    `<label class="field"><span>${esc(t("f_otp"))}</span><input id="totp-code" inputmode="numeric" autocomplete="one-time-code"></label>` +
    `<button class="btn danger" type="submit" id="totp-off">${esc(t("turn_off"))}</button></form>`;
  onSubmit($("form", body), () => {
    const args = { password: $("#totp-pw", body).value, code: $("#totp-code", body).value };
    act($("#totp-off", body), () => passwordChecked(invoke("totp_disable", args)), $("#totp-err")).then(whileShown(body, () => accountView(true)), shown);
  });
}
