#!/usr/bin/env bash
# The real program (its page, service and page commands) on a virtual screen
# with a private session bus, against the devserver. The server's request log
# shows the work line's first backup and the page's start, signed in as the
# test account; the tray item is on the bus; a second launch with a link
# hands it on and ends with 0, and the page opens the item; the tray's quit
# ends the program with 0; so does SIGTERM.
#   program_test.sh <orvelbackup> <devserver> <screen-check> <scratch-root>
set -euo pipefail
program=$1
server=$2
screen_check=$3
scratch_root=$4

# The scratch folder and the private home are made before the session bus
# starts, so what the bus starts for the program (the secret store) keeps
# to them as well.
if [ -z "${DISPLAY_TEST_INNER:-}" ]; then
  mkdir -p "$scratch_root"
  scratch=$(mktemp -d "$scratch_root/program.XXXXXX")
  export DISPLAY_TEST_INNER=1 SCRATCH=$scratch
  export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
  export XDG_RUNTIME_DIR=$scratch/runtime XDG_CACHE_HOME=$scratch/home/cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  status=0
  bash "$(dirname "${BASH_SOURCE[0]}")/virtual_screen.sh" 1280x900 bash "$0" "$@" || status=$?
  rm -rf "$scratch"
  exit "$status"
fi

scratch=$SCRATCH
pid=
server_pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}
trap cleanup EXIT

export LANGUAGE= LC_ALL= LC_MESSAGES= LANG=pt_BR.UTF-8
unset XDG_CURRENT_DESKTOP
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
requests=$scratch/requests
: >"$requests"

# shellcheck source=polling.sh
. "$(dirname "${BASH_SOURCE[0]}")/polling.sh"

fail() {
  echo "FAIL: $*" >&2
  echo "--- server requests" >&2
  cat "$requests" >&2 || true
  echo "--- program output" >&2
  cat "$scratch/out" >&2 || true
  exit 1
}

# A game-client folder with an options file and one character.
client=$scratch/client
mkdir -p "$client/conf" "$client/characterdata/1001"
printf '%s\n' '{"options":{"fullscreen":false},"hotkeyOptions":{},"lastCharacter":"Tester"}' \
  >"$client/conf/clientoptions.json"
printf '%s\n' '{"name":"Tester","hotbars":[]}' >"$client/characterdata/1001/settings.json"
export ORVELBACKUP_ORVEL_DIR=$client

"$server" --port 0 --data "$scratch/server" --log "$requests" >"$scratch/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$scratch/server.out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || fail "the devserver ended: $(cat "$scratch/server.out")"
  sleep 0.1
done
[ -n "$port" ] || fail "the devserver did not start"
export ORVELBACKUP_SERVER=http://127.0.0.1:$port

# The test account, made over the server's own API. Its token and name are
# kept where a sign-in keeps them (no secret store answers on this bus, so
# the token file in the private data folder), so the program starts signed
# in, as after an earlier sign-in.
reply=$(curl -sS --fail-with-body -H 'Content-Type: application/json' \
  -d '{"name":"tester","email":"tester@example.com","password":"display-test-password","device_name":"display test","os":"linux","machine":null,"invite":null}' \
  "$ORVELBACKUP_SERVER/api/v1/register") || fail "register: $reply"
token=$(printf '%s' "$reply" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
[ -n "$token" ] || fail "no token in the register reply: $reply"
data=$XDG_DATA_HOME/orvelbackup
mkdir -p "$data" && chmod 700 "$data"
printf '%s' '{"user":"tester","theme":"dark"}' >"$data/settings.json"
(umask 077 && printf '%s' "$token" >"$data/token")

# Waits (bounded) until the server's log holds a line matching $1.
wait_request() {
  for _ in $(seq 1 600); do
    grep -qE -- "$1" "$requests" && return 0
    kill -0 "$pid" 2>/dev/null || fail "program ended while waiting for: $1"
    sleep 0.1
  done
  fail "timed out waiting for the request: $1"
}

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

# A second launch with a link hands it to the first and ends with status 0;
# the page, signed in, opens the market item.
"$program" orvelbackup://market/42 >"$scratch/second" 2>&1 || fail "second launch failed: $(cat "$scratch/second")"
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
