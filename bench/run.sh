#!/usr/bin/env bash
# Runs every benchmark program of an optimised build; each prints its ratio
# last. bench_app (the desktop program against a bare web view, then its
# web process over screen visits) takes some minutes of idling;
# BENCH_SKIP_APP=1 leaves it out.
set -euo pipefail
build=${1:-build/release}
status=0
for b in "$build"/bench/*/bench_*; do
  [ -x "$b" ] || continue
  [ "$(basename "$b")" = bench_app ] && [ -n "${BENCH_SKIP_APP:-}" ] && continue
  echo "== $(basename "$b")"
  "$b" || status=1
done
exit $status
