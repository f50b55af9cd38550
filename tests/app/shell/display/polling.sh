# Shared by the display tests: waiting for what the program does in its own time,
# and the fixture program's setting.

# fixture_session SCRATCH: a home of its own under SCRATCH, so nothing of the
# user's desktop is touched, and the fixture program's log there.
fixture_session() {
  export HOME=$1/home XDG_DATA_HOME=$1/home/data XDG_CONFIG_HOME=$1/home/config
  export XDG_RUNTIME_DIR=$1/runtime XDG_CACHE_HOME=$1/home/cache
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export ORVEL_FIXTURE_LOG=$1/log
  unset XDG_CURRENT_DESKTOP
  export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
  : >"$ORVEL_FIXTURE_LOG"
}

# report_failure MESSAGE [LABEL FILE]...: says what failed, then each file
# under its label, and ends the test.
report_failure() {
  echo "FAIL: $1" >&2
  shift
  while [ $# -ge 2 ]; do
    echo "--- $1" >&2
    cat "$2" >&2 || true
    shift 2
  done
  exit 1
}

# fixture_fail OUTPUT MESSAGE: says what failed, with the fixture program's
# log and its output, and ends the test.
fixture_fail() {
  report_failure "$2" "program log" "$ORVEL_FIXTURE_LOG" "program output" "$1"
}

# wait_log_line LOG PATTERN TRIES: waits (TRIES times 0.1 s at most) until
# LOG holds a line matching PATTERN, while the program ($pid) runs; the
# test's own `fail` ends it otherwise.
wait_log_line() {
  for _ in $(seq 1 "$3"); do
    grep -qE -- "$2" "$1" && return 0
    kill -0 "$pid" 2>/dev/null || fail "program ended while waiting for: $2"
    sleep 0.1
  done
  fail "timed out waiting for: $2"
}

# retry N command...: runs the command every 0.1 s, up to N times, until it succeeds.
retry() {
  local n=$1
  shift
  for _ in $(seq 1 "$n"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# has_tray_item NAME: the bus name carries a StatusNotifierItem.
has_tray_item() {
  gdbus introspect --session --dest "$1" --object-path /StatusNotifierItem 2>/dev/null |
    grep -q 'interface org.kde.StatusNotifierItem'
}

# window_viewable TITLE: a top-level window of that title is mapped and
# viewable (GTK's unmapped client leader carries the same title).
window_viewable() {
  local id
  for id in $(xwininfo -root -tree | awk -v t="\"$1\":" 'index($0, t) { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable' && return 0
  done
  return 1
}

# wait_window_shown PID: waits (bounded, 30 s) for the program's window,
# looking often enough to catch its first frame; the test's own `fail` ends
# it when the program ends first.
wait_window_shown() {
  for _ in $(seq 1 3000); do
    window_viewable "Orvel Backup" && return 0
    kill -0 "$1" 2>/dev/null || fail "program ended before its window showed"
    sleep 0.01
  done
}

# screen_drawn CHECK SHOT OUT: the screen is not one plain colour; the
# check's words go to OUT.
screen_drawn() {
  "$1" "$2" >"$3"
}
