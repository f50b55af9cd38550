#!/usr/bin/env bash
# The demo keeps the program running when its server stops and says how to
# start the server again; a second demo while one runs shows the running
# window and starts no server of its own.
#   run_demo_test.sh <run-demo.sh> <devserver program> <scratch root>
set -euo pipefail
demo_script=$1 devserver=$2
mkdir -p "$3"
scratch=$(mktemp -d "$3/run-demo.XXXXXX")
build=$scratch/build
mkdir -p "$build/app" "$build/devserver"
# As an older demo left them: readable by every local user.
mkdir -p -m 755 "$build/run"
install -m 644 /dev/null "$build/run/server.out"
ln -s "$devserver" "$build/devserver/orvelbackup-devserver"
# The stand-in program notes the server it was given; the first one stays
# (until it is ended) as the program's one instance would.
cat >"$build/app/orvelbackup" <<'STUB'
#!/usr/bin/env bash
echo "$ORVELBACKUP_SERVER" >>"${0%/app/*}/launches"
mkdir "${0%/app/*}/first" 2>/dev/null || exit 0
echo $$ >"${0%/app/*}/program.pid"
trap 'exit 0' TERM
while :; do sleep 0.1; done
STUB
chmod +x "$build/app/orvelbackup"

fail() {
  echo "FAIL: $*" >&2
  echo "--- first demo's output:" >&2
  cat "$scratch/first.out" >&2 || true
  exit 1
}
# Waits up to 10 s for a command to succeed.
until_true() {
  for _ in $(seq 1 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}
child_of() { # the child of $1 whose program is $2
  local pid
  for pid in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    [ "$(readlink -f /proc/"$pid"/exe 2>/dev/null)" = "$(readlink -f "$2")" ] && echo "$pid"
  done
  return 0
}

env -u ORVELBACKUP_ORVEL_DIR bash "$demo_script" "$build" >"$scratch/first.out" 2>&1 &
first=$!
cleanup() {
  kill "$first" 2>/dev/null || true
  wait "$first" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

until_true grep -q '^devserver on http://127.0.0.1:' "$scratch/first.out" || fail "no server announced"
until_true test -s "$build/launches" || fail "the program was not started"
port=$(sed -n 's|^devserver on http://127\.0\.0\.1:\([0-9]*\) .*|\1|p' "$scratch/first.out")
[ "$(head -1 "$build/launches")" = "http://127.0.0.1:$port" ] || fail "the program got another server"

# The run folder and the server's log (which shows mailed codes) are the
# user's alone, even over a folder and log an older run left readable.
[ "$(stat -c %a "$build/run")" = 700 ] || fail "run folder mode $(stat -c %a "$build/run")"
[ "$(stat -c %a "$build/run/server.out")" = 600 ] ||
  fail "server log mode $(stat -c %a "$build/run/server.out")"

# A second demo meanwhile: it names the running one and starts no server.
bash "$demo_script" "$build" >"$scratch/second.out" 2>&1 || fail "second demo failed"
grep -q "already running" "$scratch/second.out" || fail "second demo: $(cat "$scratch/second.out")"
grep -q '^devserver on' "$scratch/second.out" && fail "second demo started a server"
[ "$(sed -n 2p "$build/launches")" = "http://127.0.0.1:$port" ] ||
  fail "the second launch was not pointed at the running server"

# The server stops: the program goes on, and the demo says how to restart it.
server=$(child_of "$first" "$devserver")
[ -n "$server" ] || fail "no devserver under the demo"
kill "$server"
until_true grep -q "the devserver stopped" "$scratch/first.out" || fail "the server's end was not told"
grep -q -- "--port $port --data" "$scratch/first.out" || fail "no command to start it again"
sleep 0.5
kill -0 "$first" 2>/dev/null || fail "the demo ended with its server"
program=$(cat "$build/program.pid")
kill -0 "$program" 2>/dev/null || fail "the program ended"

# The program ends: so does the demo, leaving no mark of a running one.
kill "$program"
until_true bash -c "! kill -0 $first 2>/dev/null" || fail "the demo outlived its program"
[ ! -e "$build/run/demo.pid" ] || fail "the demo left its mark"
echo "run-demo: ok"
