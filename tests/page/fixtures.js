// Status records as the native side sends them, keys in its order.
"use strict";

function install(channel, over = {}) {
  return { channel, root: "/games/" + channel, version: "1.2.0", last: null, shots: null, needs_choice: null, error: null, recovery: null, ...over };
}

function signedIn(over = {}) {
  return {
    signed_in: true,
    user: "ana",
    profile: { id: 1, name: "Main" },
    needs_profile: false,
    device_name: "Desk",
    paused: false,
    working: false,
    client_open: false,
    installs: [install("live")],
    last_run: 1770000000,
    signed_out: false,
    activity: null,
    pending: false,
    next_run: null,
    pending_from: null,
    ...over,
  };
}

const HOSTILE = [`<img src=x onerror="window.__pwned=1">`, `"><script>window.__pwned=2</script><b x="`];

module.exports = { install, signedIn, HOSTILE };
