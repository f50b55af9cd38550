# Shared by the display tests of the real program: a private home, a game
# client folder, the devserver and an account that the program starts
# signed in to.

# shellcheck source=polling.sh
. "$(dirname "${BASH_SOURCE[0]}")/polling.sh"

# in_program_session SCRATCH_ROOT NAME SCRIPT ARGS...: when not yet on the
# virtual screen, makes a scratch folder and a private home under it and
# runs SCRIPT with ARGS there (a screen and a session bus of its own), then
# ends with its status. The home is made before the session bus starts, so
# what the bus starts for the program (the secret store, the accessibility
# bus) keeps to it as well. On the screen it returns, with $scratch and
# the server's request log $requests set; the program ($pid) and the
# server ($server_pid) are ended when the test ends.
in_program_session() {
  local root=$1 name=$2 script=$3
  shift 3
  if [ -n "${DISPLAY_TEST_INNER:-}" ]; then
    scratch=$SCRATCH
    requests=$scratch/requests
    : >"$requests"
    pid= server_pid=
    trap end_program_session EXIT
    return 0
  fi
  mkdir -p "$root"
  scratch=$(mktemp -d "$root/$name.XXXXXX")
  export DISPLAY_TEST_INNER=1 SCRATCH=$scratch
  export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/data XDG_CONFIG_HOME=$scratch/home/config
  export XDG_RUNTIME_DIR=$scratch/runtime XDG_CACHE_HOME=$scratch/home/cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  local status=0
  bash "$(dirname "${BASH_SOURCE[0]}")/virtual_screen.sh" 1280x900 bash "$script" "$@" || status=$?
  rm -rf "$scratch"
  exit "$status"
}

end_program_session() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -KILL "$pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
}

# fail MESSAGE: says what failed, with the server's requests and the
# program's output, and ends the test.
fail() { report_failure "$*" "server requests" "$requests" "program output" "$scratch/out"; }

# wait_request PATTERN: waits (bounded) until the server's log holds a line
# matching PATTERN, while the program ($pid) runs.
wait_request() { wait_log_line "$requests" "$1" 600; }

# make_client_folder: a game-client folder with an options file and one
# character, used as the live installation.
make_client_folder() {
  local client=$scratch/client
  mkdir -p "$client/conf" "$client/characterdata/1001"
  printf '%s\n' '{"options":{"fullscreen":false},"hotkeyOptions":{},"lastCharacter":"Tester"}' \
    >"$client/conf/clientoptions.json"
  printf '%s\n' '{"name":"Tester","hotbars":[]}' >"$client/characterdata/1001/settings.json"
  export ORVELBACKUP_ORVEL_DIR=$client
}

# program_environment LOCALE [accessible]: the desktop the program meets:
# the locale LOCALE, no desktop variables, no compositing, and the
# accessibility bridge off unless `accessible` is asked for.
program_environment() {
  export LANGUAGE= LC_ALL= LC_MESSAGES= LANG=$1
  unset XDG_CURRENT_DESKTOP
  export WEBKIT_DISABLE_COMPOSITING_MODE=1
  if [ "${2:-}" = accessible ]; then
    unset NO_AT_BRIDGE GTK_A11Y
  else
    export NO_AT_BRIDGE=1 GTK_A11Y=none
  fi
}

# start_devserver SERVER: the devserver on a free loopback port, logging its
# requests to $requests; sets server_pid and ORVELBACKUP_SERVER.
start_devserver() {
  "$1" --port 0 --data "$scratch/server" --log "$requests" >"$scratch/server.out" 2>&1 &
  server_pid=$!
  local port=
  for _ in $(seq 1 300); do
    port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$scratch/server.out")
    [ -n "$port" ] && break
    kill -0 "$server_pid" 2>/dev/null || fail "the devserver ended: $(cat "$scratch/server.out")"
    sleep 0.1
  done
  [ -n "$port" ] || fail "the devserver did not start"
  export ORVELBACKUP_SERVER=http://127.0.0.1:$port
}

# sign_in_test_account SETTINGS: the test account, made over the server's
# own API; sets $token. Its token and name are kept where a sign-in keeps
# them (no secret store answers on this bus, so the token file in the
# private data folder), with the settings file SETTINGS (JSON naming the
# user), so the program starts signed in, as after an earlier sign-in.
sign_in_test_account() {
  local reply data
  reply=$(curl -sS --fail-with-body -H 'Content-Type: application/json' \
    -d '{"name":"tester","email":"tester@example.com","password":"display-test-password","device_name":"display test","os":"linux","machine":null,"invite":null}' \
    "$ORVELBACKUP_SERVER/api/v1/register") || fail "register: $reply"
  token=$(printf '%s' "$reply" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || fail "no token in the register reply: $reply"
  data=$XDG_DATA_HOME/orvelbackup
  mkdir -p "$data" && chmod 700 "$data"
  printf '%s' "$1" >"$data/settings.json"
  (umask 077 && printf '%s' "$token" >"$data/token")
}

# api_post PATH BODY: a request of the test account to the server.
api_post() {
  curl -sS --fail-with-body -H "Authorization: Bearer $token" -H 'Content-Type: application/json' \
    -d "$2" "$ORVELBACKUP_SERVER/api/v1/$1"
}
