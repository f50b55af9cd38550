// The sign-in box: sign in, create an account, recover a password.

function field(labelKey, name, attrs) {
  return `<label class="field"><span>${esc(t(labelKey))}</span><input name="${name}"${attrs}></label>`;
}

function authForm() {
  if (state.auth === "register") {
    return (
      field("f_name", "name", ' autocomplete="username" minlength="3" maxlength="24" required') +
      field("f_email", "email", ' type="email" autocomplete="email" required') +
      field("f_password", "password", ' type="password" autocomplete="new-password" minlength="8" required') +
      field("f_invite", "invite", ' maxlength="12"') +
      authButton("auth_register")
    );
  }
  if (state.auth === "forgot" && state.resetSent) {
    return (
      `<p class="muted">${esc(t("code_sent"))}</p>` +
      field("f_code", "code", ' inputmode="numeric" required') +
      field("f_new_password", "password", ' type="password" autocomplete="new-password" minlength="8" required') +
      authButton("change_password_btn")
    );
  }
  if (state.auth === "forgot") {
    return field("f_login", "login", " required") + authButton("send_code");
  }
  let html =
    field("f_login", "login", ' autocomplete="username" required') +
    field("f_password", "password", ' type="password" autocomplete="current-password" required');
  if (state.otp) html += field("f_otp", "otp", ' inputmode="numeric" autocomplete="one-time-code" required');
  return html + authButton("auth_login");
}

function authButton(key) {
  return `<div class="error"></div><button class="btn primary wide" type="submit">${esc(t(key))}</button>`;
}

function renderAuth() {
  const box = $("#auth");
  const tabs = ["login", "register", "forgot"]
    .map(
      (tab) =>
        `<button type="button" data-auth="${tab}" aria-selected="${tab === state.auth}">${esc(t("auth_" + tab))}</button>`,
    )
    .join("");
  const signedOut = state.status && state.status.signed_out;
  box.innerHTML =
    `<div class="box">` +
    `<div class="brand"><img src="logo.png" alt=""><span>Orvel Backup</span></div>` +
    (signedOut ? `<div class="card alert small">${esc(t("st_signed_out"))}</div>` : "") +
    `<div class="card"><div class="tabs">${tabs}</div>` +
    `<form novalidate role="tabpanel" aria-labelledby="auth-tab-${esc(state.auth)}">${authForm()}</form>` +
    `<p class="small muted center">${esc(t("auth_same_account"))}</p></div></div>`;
  tabStrip($(".tabs", box), "data-auth");
  for (const b of $$("[data-auth]", box)) {
    b.addEventListener("click", () => {
      const focused = document.activeElement === b;
      state.auth = b.dataset.auth;
      state.otp = false;
      state.resetSent = false;
      renderAuth();
      if (focused) $(`#auth [data-auth="${state.auth}"]`).focus();
    });
  }
  const form = $("form", box);
  onSubmit(form, () => submitAuth(form));
}

function submitAuth(form) {
  const value = (name) => (form.elements[name] ? form.elements[name].value : "");
  const orNull = (name) => (form.elements[name] && form.elements[name].value !== "" ? form.elements[name].value : null);
  const button = $("button[type=submit]", form);
  const errLine = $(".error", form);
  const run = (name, args) => act(button, () => invoke(name, args), errLine);
  const ignore = () => undefined;
  if (state.auth === "register") {
    run("register", { name: value("name"), email: value("email"), password: value("password"), invite: orNull("invite") }).catch(
      ignore,
    );
  } else if (state.auth === "forgot" && !state.resetSent) {
    const login = value("login");
    run("forgot_password", { login, lang: LANG }).then(() => {
      state.resetLogin = login;
      state.resetSent = true;
      renderAuth();
    }, ignore);
  } else if (state.auth === "forgot") {
    run("reset_password", { login: state.resetLogin, code: value("code"), password: value("password") }).then(() => {
      state.auth = "login";
      state.resetSent = false;
      renderAuth();
      toast(t("password_changed"));
    }, ignore);
  } else {
    const login = value("login");
    const password = value("password");
    run("login", { login, password, otp: orNull("otp") }).catch((err) => {
      if (!err || err.code !== "otp_required") return;
      state.otp = true;
      renderAuth();
      const again = $("#auth form");
      again.elements.login.value = login;
      again.elements.password.value = password;
      again.elements.otp.focus();
    });
  }
}
