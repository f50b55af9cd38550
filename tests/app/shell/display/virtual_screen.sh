#!/usr/bin/env bash
# Runs a command on a virtual screen of its own with a private session bus,
# in a network namespace with only loopback (loopback_only.sh). The display
# tests and the desktop benchmark start through it.
#   virtual_screen.sh WIDTHxHEIGHT COMMAND...
# -noreset: Xvfb resets whenever its last client leaves, and a client that
# connects during the reset is refused ("cannot open display"); the tests'
# polls and the benchmark's screen probe make and drop connections all the
# time.
set -euo pipefail
[ $# -gt 1 ] || { echo "usage: virtual_screen.sh WIDTHxHEIGHT COMMAND..." >&2; exit 2; }
size=$1
shift
exec bash "$(dirname "${BASH_SOURCE[0]}")/loopback_only.sh" \
  xvfb-run -a -s "-screen 0 ${size}x24 -noreset" dbus-run-session -- "$@"
