#!/bin/sh
# Joins the page program's sources, in this fixed order, into the one app.js
# the window loads: to standard output, or into the file named as the one
# argument. The order matters where a file runs something as it loads: the
# controls first, then the theme and the frame, then the screens. The build and the page tests both call it, so this list is the
# only one; a script in this folder that it does not name is refused rather
# than left out of the page.
set -eu
cd "$(dirname "$0")"
files="invoke.js dom.js format.js icons.js toast.js tips.js dialogs.js tabs.js act.js
latest.js wrappers.js theme.js fonts.js frame.js shared.js home.js history.js profiles.js choice.js
space.js account.js market.js publish.js auth.js main.js"
listed=" $(printf '%s ' $files)"
for f in *.js; do
  case "$listed" in
  *" $f "*) ;;
  *)
    echo "join.sh: ui/app/$f is not in the list of files to join" >&2
    exit 1
    ;;
  esac
done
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
