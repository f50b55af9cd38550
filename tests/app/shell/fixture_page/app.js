// Fixture page program: reports what it sees through a recorded command.
(function () {
  const report = (what) => window.orvel.invoke("set_nickname", { id: "report", name: String(what) });
  const takeLink = () =>
    window.orvel.invoke("take_link").then((path) => {
      if (path === null) return;
      report("link " + path);
      const id = Number(path.split("/")[1]);
      return window.orvel.invoke("market_get", { id }).then(() => window.orvel.invoke("quit"));
    });
  // A frame and an object, each holding a page of our own scheme that calls
  // the bridge when it runs; reports the policy's refusals once both settle.
  const frames = async () => {
    const refused = [];
    document.addEventListener("securitypolicyviolation", (e) => refused.push(e.effectiveDirective));
    const settled = [["iframe", "src"], ["object", "data"]].map(([tag, key]) => {
      const el = document.createElement(tag);
      if (tag === "object") el.type = "text/html";
      const done = new Promise((resolve) => {
        el.addEventListener("load", resolve);
        el.addEventListener("error", resolve);
        setTimeout(resolve, 10000);
      });
      el[key] = "frame.html?" + tag;
      document.body.appendChild(el);
      return done;
    });
    await Promise.all(settled);
    await Promise.allSettled(window.frameAnswers || []);
    report("frames refused " + refused.join(" "));
  };
  // What the page's media query says once it has had time to follow.
  const dark = window.matchMedia("(prefers-color-scheme: dark)");
  const seen = async (want) => {
    for (let i = 0; i < 100 && dark.matches !== want; i++)
      await new Promise((resolve) => setTimeout(resolve, 100));
    return dark.matches ? "dark" : "light";
  };
  // Started without a theme, the page sets each in turn: the desktop
  // follows every one ("system" is the test desktop's, dark; waiting for the
  // light it already shows would not wait for the change). A theme in the
  // settings is left as it is.
  const themes = async (settings) => {
    if (settings && settings.theme)
      return report("theme start " + (settings.theme === "dark" ? await seen(true) : "kept"));
    for (const [theme, want] of [["dark", true], ["light", false], ["system", true]]) {
      await window.orvel.invoke("set_theme", { theme });
      report("theme " + theme + " " + (await seen(want)));
    }
  };
  window.addEventListener("DOMContentLoaded", async () => {
    // The size the page is laid out for while the window is still hidden.
    report("size " + window.innerWidth + "x" + window.innerHeight + " " + document.visibilityState);
    document.getElementById("state").textContent = TEXT.ready;
    const settings = await window.orvel.invoke("settings");
    // A page stuck before its first screen never shows anything.
    if (!settings.stuck) {
      document.getElementById("box").hidden = false;
      report("drawn");
    }
    await themes(settings);
    await window.orvel.invoke("status");
    report("version " + (await window.orvel.invoke("app_version")));
    await window.orvel.invoke("Status").catch((e) => report("refused " + e));
    await window.orvel.invoke("set_paused", { paused: "true" }).catch((e) => report("refused " + e));
    report("origin " + window.location.origin);
    report("tray " + JSON.stringify(await window.orvel.invoke("tray_info")));
    report("notify " + (await window.orvel.notification.requestPermission()));
    await window.orvel.opener.openUrl("file:///etc/passwd").catch((e) => report("opener " + e));
    await window.orvel.listen("link", takeLink);
    await frames();
    await takeLink();
    report("loaded");
  });
})();
