#!/usr/bin/env bash
# Runs a test program on a private D-Bus session bus, with a Secret Service
# in one of three states:
#   unlocked  gnome-keyring-daemon, its login collection unlocked with a test password
#   locked    the same, with the collection locked again (using it would prompt)
#   absent    nothing owns the Secret Service's name
#   stopped   the unlocked daemon, stopped: it holds its name and never answers
# The program learns the state from ORVEL_TEST_SECRET_SERVICE.
set -euo pipefail
mode=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${ORVEL_TEST_BUS:-}" ]; then
  export ORVEL_TEST_BUS=1
  exec dbus-run-session --config-file="$here/test-bus.conf" -- bash "$0" "$mode" "$@"
fi

base=${ORVEL_TEST_TMP:-/tmp}
mkdir -p "$base"
scratch=$(mktemp -d "$base/secret-service-XXXXXX")
keyring_pid=
cleanup() {
  if [ -n "$keyring_pid" ]; then
    kill "$keyring_pid" 2>/dev/null || true
    kill -CONT "$keyring_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

export HOME=$scratch/home
export XDG_RUNTIME_DIR=$scratch/run
export XDG_DATA_HOME=$HOME/.local/share
mkdir -p "$HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

bus_call() {
  dbus-send --session --print-reply --dest="$1" "$2" "$3" "${@:4}" 2>/dev/null
}

# Waits up to 10 s for a bus call to answer something that matches.
wait_for() {
  local pattern=$1
  shift
  for _ in $(seq 1 200); do
    if bus_call "$@" | grep -q "$pattern"; then return 0; fi
    sleep 0.05
  done
  echo "with_secret_service: the Secret Service did not come up" >&2
  return 1
}

login=/org/freedesktop/secrets/collection/login
if [ "$mode" != absent ]; then
  printf '%s' "orvel-test-password" |
    gnome-keyring-daemon --foreground --unlock --components=secrets \
      --control-directory="$XDG_RUNTIME_DIR/keyring" >/dev/null 2>&1 &
  keyring_pid=$!
  wait_for "$login" org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default
  if [ "$mode" = locked ]; then
    bus_call org.freedesktop.secrets /org/freedesktop/secrets \
      org.freedesktop.Secret.Service.Lock array:objpath:"$login" >/dev/null
    wait_for "true" org.freedesktop.secrets "$login" org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked
  fi
  if [ "$mode" = stopped ]; then kill -STOP "$keyring_pid"; fi
fi

export ORVEL_TEST_SECRET_SERVICE=$mode
status=0
"$@" || status=$?
exit "$status"
