#!/bin/sh
# Joins the page program's sources, in this fixed order, into the one app.js
# the window loads: to standard output, or into the file named as the one
# argument. The build and the page tests both call it.
set -eu
cd "$(dirname "$0")"
files="controls.js theme.js frame.js home.js history.js profiles.js choice.js space.js
account.js market.js publish.js auth.js main.js"
join() {
  printf '%s\n' "// The page program, joined from ui/app/ by ui/app/join.sh: edit those files." '"use strict";'
  for f in $files; do
    printf '\n'
    cat "$f"
  done
}
if [ $# -eq 0 ]; then
  join
else
  join >"$1.tmp"
  mv "$1.tmp" "$1"
fi
