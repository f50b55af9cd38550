#!/usr/bin/env bash
# Runs the program against a local sync server: the devserver on a free
# loopback port with its data under the build tree, and a demo game-client
# folder when none is named. The program's data, configuration, link and
# start-with-session entries, runtime folder and token all live under the
# build tree too, so a trial never touches the user's own. Ctrl-C stops both.
# The program outlives its server (so what it does offline can be seen), and
# a second run while a demo window is open shows that window instead of
# starting a server the window would not use.
#   run-demo.sh <build-dir> [program arguments...]
set -euo pipefail
build=$(cd "${1:-build/debug}" && pwd)
# What follows the build folder goes to the program (--hidden, a link).
[ $# -gt 0 ] && shift
program=$build/app/orvelbackup
server=$build/devserver/orvelbackup-devserver
run=$build/run
# The server's data and log hold the demo account and the codes it would
# e-mail: they are this user's alone, whatever the umask or an older run left.
umask 077
mkdir -p "$run/server"
chmod 700 "$run" "$run/server"

# The program's own folders, under the build tree. The desktop's bus and
# display are still the user's (the tray and the window show there), so
# their addresses are made independent of the runtime folder first.
if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ -S "$XDG_RUNTIME_DIR/bus" ]; then
    export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
  fi
  case "${WAYLAND_DISPLAY:-}" in
    "" | /*) ;;
    *) export WAYLAND_DISPLAY=$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY ;;
  esac
fi
user_config=${XDG_CONFIG_HOME:-${HOME:-/nonexistent}/.config}
export XDG_DATA_HOME=$run/data XDG_CONFIG_HOME=$run/config XDG_RUNTIME_DIR=$run/runtime
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Saved files still go to the user's Downloads folder.
if [ -f "$user_config/user-dirs.dirs" ] && [ ! -e "$XDG_CONFIG_HOME/user-dirs.dirs" ]; then
  cp "$user_config/user-dirs.dirs" "$XDG_CONFIG_HOME/"
fi
# The token goes to the file in the data folder, not the secret store.
export ORVELBACKUP_NO_CREDENTIAL_STORE=1

# A client folder named by the caller is used as it is; otherwise the demo
# folder, made once with an options file, one character and a minimap tile.
if [ -z "${ORVELBACKUP_ORVEL_DIR:-}" ]; then
  demo=$run/demo-client
  if [ ! -d "$demo/conf" ]; then
    mkdir -p "$demo/conf" "$demo/characterdata/1001" "$demo/minimap"
    printf '%s\n' '{"options":{"fullscreen":false},"hotkeyOptions":{},"lastCharacter":"Demo"}' \
      >"$demo/conf/clientoptions.json"
    printf '%s\n' '{"name":"Demo","hotbars":[{"slot":1,"action":"attack"}]}' \
      >"$demo/characterdata/1001/settings.json"
    printf 'demo minimap tile\n' >"$demo/minimap/Minimap_Color_1.png"
    echo "made a demo client folder: $demo"
  fi
  export ORVELBACKUP_ORVEL_DIR=$demo
fi

# A demo already running keeps its own server; the program hands what this
# run asks to that window (one instance per user) and ends.
if [ -f "$run/demo.pid" ] && [ -f "$run/demo.port" ]; then
  other=$(cat "$run/demo.pid")
  if [ -n "$other" ] && kill -0 "$other" 2>/dev/null &&
    grep -qa run-demo.sh "/proc/$other/cmdline" 2>/dev/null; then
    port=$(cat "$run/demo.port")
    echo "a demo window is already running (process $other, server http://127.0.0.1:$port):"
    echo "it is shown again; no new server is started"
    export ORVELBACKUP_SERVER=http://127.0.0.1:$port
    exec "$program" "$@"
  fi
fi

server_pid=
program_pid=
stop_both() {
  trap - INT TERM EXIT
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -f "$run/demo.pid" "$run/demo.port"
}
trap stop_both INT TERM EXIT

# Port 0: the devserver picks a free one and says which. Its output also
# shows here: the codes it would e-mail (a password reset) are printed there.
: >"$run/server.out"
chmod 600 "$run/server.out"
"$server" --port 0 --data "$run/server" > >(tee -a "$run/server.out") 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$run/server.out")
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || { sleep 0.2; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "the devserver did not start" >&2; exit 1; }
echo "devserver on http://127.0.0.1:$port (data in $run/server)"
echo "program data in $XDG_DATA_HOME/orvelbackup"
echo $$ >"$run/demo.pid"
echo "$port" >"$run/demo.port"

export ORVELBACKUP_SERVER=http://127.0.0.1:$port
"$program" "$@" &
program_pid=$!
# The demo lasts as long as the program. A server that stops leaves it
# running offline; it is started again by hand, on the same port and data.
while kill -0 "$program_pid" 2>/dev/null; do
  if [ -z "$server_pid" ]; then
    wait "$program_pid" 2>/dev/null || true
    continue
  fi
  wait -n "$program_pid" "$server_pid" 2>/dev/null || true
  if ! kill -0 "$server_pid" 2>/dev/null; then
    server_pid=
    echo "the devserver stopped; the program keeps running offline. To start the server again:"
    printf '  %q --port %s --data %q\n' "$server" "$port" "$run/server"
  fi
done
