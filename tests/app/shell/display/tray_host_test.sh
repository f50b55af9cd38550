#!/usr/bin/env bash
# The close policy "tray" under a window manager from Debian (openbox).
# Where no tray host shows the icon (stock GNOME), closing minimises the
# window (WM_STATE Iconic): it stays in the taskbar. With a
# StatusNotifierWatcher and a host on the bus it is withdrawn. The host
# coming and going while the program runs is followed, and the tray's
# Activate or a second launch brings the window back in every case.
#   tray_host_test.sh <program> <tray-host> <scratch-root>
set -euo pipefail
program=$1
tray_host=$2
scratch_root=$3

if [ -z "${DISPLAY_TEST_INNER:-}" ]; then
  export DISPLAY_TEST_INNER=1
  exec bash "$(dirname "${BASH_SOURCE[0]}")/virtual_screen.sh" 1280x900 bash "$0" "$@"
fi

mkdir -p "$scratch_root"
scratch=$(mktemp -d "$scratch_root/tray-host.XXXXXX")
pid= wm_pid= host_pid=
cleanup() {
  for p in "$pid" "$host_pid" "$wm_pid"; do
    if [ -n "$p" ] && kill -0 "$p" 2>/dev/null; then kill "$p" 2>/dev/null || true; fi
  done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# shellcheck source=polling.sh
. "$(dirname "${BASH_SOURCE[0]}")/polling.sh"

fixture_session "$scratch"
export LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C.UTF-8 ORVEL_FIXTURE_CLOSE_ACTION=tray

fail() { fixture_fail "$scratch/out" "$*"; }

openbox --sm-disable >"$scratch/wm" 2>&1 &
wm_pid=$!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
retry 300 wm_running || fail "openbox did not start: $(cat "$scratch/wm")"

"$program" >"$scratch/out" 2>&1 &
pid=$!
logged() { grep -qE -- "$1" "$ORVEL_FIXTURE_LOG"; }
retry 600 logged '^page loaded$' || fail "the page did not load"

# The window the window manager manages, by its title.
window_id() { wmctrl -l | awk '$4 == "Orvel" && $5 == "Backup" && NF == 5 { print $1 }' | head -1; }
win=
find_window() { win=$(window_id) && [ -n "$win" ]; }
retry 300 find_window || fail "no managed window: $(wmctrl -l)"

# Normal, Iconic, or nothing once the window is withdrawn.
wm_state() { xprop -id "$win" WM_STATE 2>/dev/null | sed -n 's/^[[:space:]]*window state: //p'; }
state_is() { [ "$(wm_state)" = "$1" ]; }
withdrawn() {
  local s
  s=$(wm_state)
  [ -z "$s" ] || [ "$s" = Withdrawn ]
}
activate() {
  gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null
}
close_window() { wmctrl -i -c "$win"; }

retry 300 state_is Normal || fail "the window is not shown: $(wm_state)"

# No host: closing minimises; the window stays listed by the window manager.
close_window
retry 300 state_is Iconic || fail "without a tray host the window is not minimised: '$(wm_state)'"
wmctrl -l | grep -q "^$win " || fail "the minimised window left the window list"
activate
retry 300 state_is Normal || fail "Activate did not bring the window back: '$(wm_state)'"

# A panel with a tray host starts: closing now withdraws the window.
"$tray_host" >"$scratch/host" 2>&1 &
host_pid=$!
host_said() { grep -qx "$1" "$scratch/host"; }
retry 300 host_said ready || fail "the tray host did not start: $(cat "$scratch/host")"
retry 300 host_said "item org.kde.StatusNotifierItem-$pid-1" || fail "the item did not register"
retry 300 host_said 'host told' || fail "the program did not ask for a host"
close_window
retry 300 withdrawn || fail "with a tray host the window is not withdrawn: '$(wm_state)'"
activate
retry 300 state_is Normal || fail "Activate did not bring the window back: '$(wm_state)'"

# The panel goes away: minimised again, and a second launch brings it back.
kill "$host_pid"
wait "$host_pid" || true
host_pid=
host_gone() { ! gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.NameHasOwner org.kde.StatusNotifierWatcher | grep -q true; }
retry 300 host_gone || fail "the tray host is still on the bus"
close_window
retry 300 state_is Iconic || fail "after the host left the window is not minimised: '$(wm_state)'"
"$program" >"$scratch/second" 2>&1 || fail "second launch failed: $(cat "$scratch/second")"
retry 300 state_is Normal || fail "a second launch did not bring the window back: '$(wm_state)'"

kill "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "the program ended with status $status"
echo "tray host test passed"
