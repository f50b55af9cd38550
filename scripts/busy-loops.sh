#!/usr/bin/env bash
# Runs a command beside busy loops, to show that no test's verdict depends on
# the machine's speed: the loops start first, the command runs, and the loops
# are stopped however the command ends. The loops inherit the caller's CPU
# affinity, so under taskset they compete for the same cores:
#   taskset -c 0,1 scripts/busy-loops.sh [-n LOOPS] make test
# LOOPS is 8 unless given. The command's exit status is the script's.
set -euo pipefail

loops=8
if [ "${1:-}" = -n ]; then
  loops=${2:?"-n needs a number"}
  shift 2
fi
case $loops in
  '' | *[!0-9]*) echo "busy-loops: not a number of loops: $loops" >&2; exit 2 ;;
esac
if [ $# -eq 0 ]; then
  echo "usage: busy-loops.sh [-n LOOPS] command [arguments...]" >&2
  exit 2
fi

pids=()
cmd=
stop_loops() {
  # Only the loops this script started, by their ids.
  if [ ${#pids[@]} -gt 0 ]; then
    kill "${pids[@]}" 2>/dev/null || true
    wait "${pids[@]}" 2>/dev/null || true
  fi
  pids=()
}
# A signal stops the loops at once and is passed on to the command.
on_signal() {
  stop_loops
  if [ -n "$cmd" ]; then
    kill "-$1" "$cmd" 2>/dev/null || true
    wait "$cmd" 2>/dev/null || true
  fi
  exit "$2"
}
trap stop_loops EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM

for ((i = 0; i < loops; i++)); do
  bash -c 'while :; do :; done' </dev/null >/dev/null 2>&1 &
  pids+=($!)
done
echo "busy-loops: $loops loops running beside: $*" >&2

# The command runs in the background so that a signal reaches the traps
# while it runs; it keeps this script's standard input.
status=0
"$@" <&0 &
cmd=$!
wait "$cmd" || status=$?
cmd=
stop_loops
echo "busy-loops: loops stopped; the command ended with $status" >&2
exit "$status"
