#!/usr/bin/env bash
# The real window as a screen reader reads it, over AT-SPI on the test's
# private session bus (Debian's python3-pyatspi): a new computer of an
# account with two profiles shows the profile choice; the status pill's
# words ("No profile") are in the tree, each "Use this profile" button is
# described by the profile it is for, and the theme button's name follows
# the theme it leads to.
#   atspi_test.sh <orvelbackup> <devserver> <scratch-root>
set -euo pipefail
program=$1
server=$2
scratch_root=$3

# shellcheck source=program_session.sh
. "$(dirname "${BASH_SOURCE[0]}")/program_session.sh"
in_program_session "$scratch_root" atspi "$0" "$@"

# Accessibility stays on (the other display tests turn it off).
program_environment C.UTF-8 accessible

read_tree() { /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/atspi_read.py" "$@" 2>/dev/null; }
fail_with_tree() { fail "$1; the window over AT-SPI: $(read_tree tree)"; }

make_client_folder
start_devserver "$server"
sign_in_test_account '{"user":"tester","theme":"dark","lang":"en"}'
# Two profiles and a client with a character: this computer must choose.
for name in Main Raid; do
  api_post profiles "{\"name\":\"$name\",\"copy_from\":null}" >/dev/null || fail "profile $name"
done

"$program" >"$scratch/out" 2>&1 &
pid=$!

pill_says() { read_tree statuses | grep -qx "$1"; }
retry 600 pill_says "No profile" || fail_with_tree "the status pill's words are not in the tree"

uses_described() { [ "$(read_tree described "Use this profile" | sort | paste -sd,)" = Main,Raid ]; }
retry 100 uses_described || fail_with_tree "the Use this profile buttons do not say which profile"

has_button() { [ "$(read_tree described "$1" | wc -l)" -ge 1 ]; }
retry 100 has_button "Switch to the light theme" || fail_with_tree "no theme button leading to the light theme"
read_tree press "Switch to the light theme" || fail "the theme button could not be pressed"
retry 100 has_button "Switch to the dark theme" || fail_with_tree "the theme button's name did not follow the theme"

kill -TERM "$pid"
wait "$pid" || fail "the program ended with status $?"
pid=
echo "AT-SPI display test passed"
