#!/usr/bin/env bash
# gtest-shards.sh N PROGRAM [ARGS...]: runs a GoogleTest program as N shards
# side by side, each on its own share of the tests, and fails when any shard
# fails. Tests that mostly wait (threads, timers, a server) then wait
# together. Each shard's output is printed once it has ended, a whole at a time.
set -uo pipefail
shards=$1
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$out/$i" 2>&1 &
  pids+=($!)
done
failed=0
for ((i = 0; i < shards; i++)); do
  status=0
  wait "${pids[$i]}" || status=$?
  echo "=== shard $((i + 1)) of $shards: $([ "$status" -eq 0 ] && echo passed || echo "failed ($status)")"
  cat "$out/$i"
  [ "$status" -eq 0 ] || failed=1
done
exit "$failed"
