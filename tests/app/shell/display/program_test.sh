#!/usr/bin/env bash
# The real program (its page, service and page commands) on a virtual screen
# with a private session bus, against the devserver. The server's request log
# shows the work line's first backup and the page's start, signed in as the
# test account; the tray item is on the bus; a link opened with xdg-open on
# a session without desktop variables reaches it through a second launch,
# which ends with 0, and the page opens the item; the tray's quit
# ends the program with 0; so does SIGTERM.
#   program_test.sh <orvelbackup> <devserver> <screen-check> <scratch-root>
set -euo pipefail
program=$1
server=$2
screen_check=$3
scratch_root=$4

# shellcheck source=program_session.sh
. "$(dirname "${BASH_SOURCE[0]}")/program_session.sh"
in_program_session "$scratch_root" program "$0" "$@"

program_environment pt_BR.UTF-8

make_client_folder
start_devserver "$server"
sign_in_test_account '{"user":"tester","theme":"dark"}'

# Waits (bounded) for the program to end and checks its status.
wait_end() {
  local status=0
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program did not end"
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "$1: the program ended with status $status"
}

"$program" >"$scratch/out" 2>&1 &
pid=$!

# The first frame the window shows is the dark page, never a blank white
# one: taken the moment the window is mapped.
wait_window_shown "$pid"
first=$scratch_root/app_shell_first_frame.png
"$screen_check" "$first" f6f5f4 ffffff 0f1114 >"$scratch/first" || true
white=$(awk '$1 == "colour" && ($2 == "f6f5f4" || $2 == "ffffff") { s += $4 } END { print s + 0 }' "$scratch/first")
dark=$(awk '$1 == "colour" && $2 == "0f1114" { print $4 }' "$scratch/first")
awk -v w="$white" -v d="$dark" 'BEGIN { exit !(w < 0.01 && d > 0.05) }' ||
  fail "the first frame is not the dark page: $(tr '\n' ' ' <"$scratch/first") ($first)"

# Signed in, the work line makes the account's first profile and saves the
# client's settings; the page starts on its home screen, which lists the
# account's market items (market_mine: only the page asks for those).
wait_request '^POST /api/v1/profiles/[0-9]+/use$'
wait_request '^POST /api/v1/lines/live/versions$'
wait_request '^GET /api/v1/market/mine$'

# The tray item is on the session bus under the program's own item name.
tray=org.kde.StatusNotifierItem-$pid-1
retry 100 has_tray_item "$tray" || fail "no tray item on the session bus"

# The window shows the page: the screen is not one plain colour.
shot=$scratch_root/app_shell_program.png
retry 100 screen_drawn "$screen_check" "$shot" "$scratch/shot" || fail "the screen stayed blank: $(cat "$scratch/shot")"
echo "screenshot: $shot ($(cat "$scratch/shot"))"

# A link opened through the desktop on a session with no desktop variables:
# Debian's xdg-open (its generic path) runs the scheme's handler entry that
# the program wrote into the private data folder. That second launch hands
# the link to the first and ends with status 0; the page, signed in, opens
# the market item. No browser to fall back on.
handler_set() { [ "$(xdg-mime query default x-scheme-handler/orvelbackup)" = orvelbackup.desktop ]; }
retry 300 handler_set || fail "the link scheme's handler was not made the default"
env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID \
  BROWSER=false xdg-open orvelbackup://market/42 >"$scratch/second" 2>&1 ||
  fail "xdg-open failed: $(cat "$scratch/second"); the entry: $(cat "$XDG_DATA_HOME/applications/orvelbackup.desktop")"
wait_request '^GET /api/v1/market/42$'

# The tray's quit, clicked over the menu's own bus interface: Stop goes to
# the work line and the program ends with status 0.
menu=/MenuBar
layout=$(gdbus call --session --dest "$tray" --object-path "$menu" \
  --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']") || fail "no tray menu"
quit_id=$(printf '%s' "$layout" | grep -oE "\(([0-9]+), \{'label': <'Sair'>" | grep -oE '[0-9]+' | head -1)
[ -n "$quit_id" ] || fail "no Sair item in the tray menu: $layout"
gdbus call --session --dest "$tray" --object-path "$menu" --method com.canonical.dbusmenu.Event \
  "$quit_id" clicked "<int32 0>" 0 >/dev/null || true
wait_end "tray quit"

# Started again, it ends with status 0 on SIGTERM too, as on quit.
: >"$requests"
"$program" >"$scratch/out" 2>&1 &
pid=$!
wait_request '^GET /api/v1/profiles'
kill -TERM "$pid"
wait_end "SIGTERM"
echo "program display test passed"
