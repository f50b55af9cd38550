# Shared by the display tests: waiting for what the program does in its own time.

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

# screen_drawn CHECK SHOT OUT: the screen is not one plain colour; the
# check's words go to OUT.
screen_drawn() {
  "$1" "$2" >"$3"
}
