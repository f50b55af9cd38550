#!/usr/bin/env bash
# The real program on a virtual screen with a private session bus: it starts
# and loads the fixture page from its own scheme, draws a window that is not
# blank, takes a link from a second launch (which ends at once), and ends
# with status 0, Stop posted first, when the page asks to quit and on SIGTERM
# or SIGINT.
#   display_test.sh <program> <screen-check> <scratch-root>
set -euo pipefail
program=$1
screen_check=$2
scratch_root=$3

if [ -z "${DISPLAY_TEST_INNER:-}" ]; then
  export DISPLAY_TEST_INNER=1
  exec bash "$(dirname "${BASH_SOURCE[0]}")/virtual_screen.sh" 1280x900 bash "$0" "$@"
fi

mkdir -p "$scratch_root"
scratch=$(mktemp -d "$scratch_root/display.XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A home of its own, so nothing of the user's desktop is touched.
# shellcheck source=polling.sh
. "$(dirname "${BASH_SOURCE[0]}")/polling.sh"

fixture_session "$scratch"
export LANGUAGE= LC_ALL= LC_MESSAGES= LANG=pt_BR.UTF-8
# As an AppImage runs: the entries must name the AppImage, not the
# executable on its mount, which is gone once the program ends.
export APPIMAGE="$scratch/Orvel Backup.AppImage"

fail() { fixture_fail "$scratch/out" "$*"; }

# open_select: clicks the fixture page's select (at the window's top left)
# and waits (bounded) for its pop-up, a window of the program's own that
# the window manager does not manage; $popup is its geometry, WxH+X+Y.
open_select() {
  local main x y line id
  main=$(xwininfo -root -children | awk '/"Orvel Backup":/ && !/ 10x10\+/ { print $1 }' | while read -r id; do
    xwininfo -id "$id" | grep -q 'Map State: IsViewable' && echo "$id"; done | head -1)
  [ -n "$main" ] || fail "no window to click in"
  x=$(xwininfo -id "$main" | awk '/Absolute upper-left X/ { print $4 }')
  y=$(xwininfo -id "$main" | awk '/Absolute upper-left Y/ { print $4 }')
  xdotool mousemove $((x + 60)) $((y + 20)) click 1
  popup=
  for _ in $(seq 1 100); do
    while read -r line; do
      id=${line%% *}
      [ "$id" = "$main" ] && continue
      xwininfo -id "$id" | grep -q 'Override Redirect State: yes' || continue
      xwininfo -id "$id" | grep -q 'Map State: IsViewable' || continue
      popup=$(grep -oE '[0-9]+x[0-9]+\+[0-9]+\+[0-9]+' <<<"$line" | head -1)
    done < <(xwininfo -root -children | grep '"Orvel Backup":' | sed 's/^ *//')
    [ -n "$popup" ] && { sleep 0.5; return 0; }
    sleep 0.1
  done
  fail "the select opened no pop-up"
}

# Waits (bounded) until the log holds a line matching $1.
wait_for() { wait_log_line "$ORVEL_FIXTURE_LOG" "$1" 300; }

# The desktop prefers GTK's dark variant (as a settings file sets it).
mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
printf '[Settings]\ngtk-application-prefer-dark-theme=1\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"

"$program" >"$scratch/out" 2>&1 &
pid=$!

wait_for '^page loaded$'
# The window, made hidden, is laid out at its size before it is shown: the
# page's first screen is drawn for it, and showing it only maps it.
grep -qx 'page size 940x680 hidden' "$ORVEL_FIXTURE_LOG" ||
  fail "the hidden page was laid out at $(grep '^page size' "$ORVEL_FIXTURE_LOG")"
# The page sets each theme in turn: "dark" and "light" fix GTK's dark
# variant (the page's select pop-ups are GTK menus), "system" gives it back
# to the desktop; the page's media query follows each.
themes=$(grep -E '^(gtk dark|page theme)' "$ORVEL_FIXTURE_LOG" | paste -sd, -)
[ "$themes" = "gtk dark 1,page theme dark dark,gtk dark 0,page theme light light,gtk dark 1,page theme system dark" ] ||
  fail "the desktop did not follow the page's theme: $themes"
# The later starts keep the theme as it is.
export ORVEL_FIXTURE_THEME=system
grep -q "^service start $XDG_DATA_HOME/orvelbackup$" "$ORVEL_FIXTURE_LOG" || fail "service not started"
grep -q '^service settings$' "$ORVEL_FIXTURE_LOG" || fail "settings not read"
grep -q '^service status$' "$ORVEL_FIXTURE_LOG" || fail "status not read"
grep -q '^page version 0.1.7$' "$ORVEL_FIXTURE_LOG" || fail "app_version"
grep -q '^page origin orvel-app://localhost$' "$ORVEL_FIXTURE_LOG" || fail "not served from our scheme"
# No StatusNotifier host on this private bus: tray_info says so.
# Neither a frame nor an object of the page loads a document that could
# reach the bridge; the policy names the frame it refused.
grep -q '^page frames refused frame-src$' "$ORVEL_FIXTURE_LOG" || fail "the policy did not refuse the frame"
! grep -q 'frame reached the bridge' "$ORVEL_FIXTURE_LOG" || fail "a frame reached the bridge"
grep -q '^page tray {"visible":false,"gnome":false}$' "$ORVEL_FIXTURE_LOG" || fail "tray_info"
grep -q '^page notify granted$' "$ORVEL_FIXTURE_LOG" || fail "notification permission"
grep -q '^page opener refused$' "$ORVEL_FIXTURE_LOG" || fail "a file address was opened"
grep -q '^page refused Command Status not found$' "$ORVEL_FIXTURE_LOG" || fail "unknown name not refused"
grep -q '^page refused invalid args `paused` for command `set_paused`: invalid type: string "true", expected a boolean$' \
  "$ORVEL_FIXTURE_LOG" || fail "mistyped argument not refused"

# First run: the data folder is private and the marker stands, the
# start-with-session and link-scheme entries exist.
[ "$(stat -c %a "$XDG_DATA_HOME/orvelbackup")" = 700 ] || fail "data folder not 0700"
[ "$(cat "$XDG_DATA_HOME/orvelbackup/autostart-decided")" = 1 ] || fail "marker"
# The AppImage's path holds a blank: the entries name the program's own
# link to it, which every opener runs as it stands.
launcher="$XDG_DATA_HOME/orvelbackup/bin/orvelbackup"
[ "$(readlink "$launcher")" = "$APPIMAGE" ] || fail "launcher link: $(readlink "$launcher")"
grep -qx "Exec=$launcher --hidden" "$XDG_CONFIG_HOME/autostart/orvelbackup.desktop" ||
  fail "autostart entry: $(cat "$XDG_CONFIG_HOME/autostart/orvelbackup.desktop")"
# (The link scheme's comes a little after the first screen.)
retry 300 grep -q 'MimeType=x-scheme-handler/orvelbackup;' "$XDG_DATA_HOME/applications/orvelbackup.desktop" 2>/dev/null ||
  fail "scheme handler entry"
grep -qx "Exec=$launcher %u" "$XDG_DATA_HOME/applications/orvelbackup.desktop" ||
  fail "scheme handler entry: $(cat "$XDG_DATA_HOME/applications/orvelbackup.desktop")"

# The tray item is on the session bus under the program's own item name,
# with its menu in the system's language.
item=org.kde.StatusNotifierItem-$pid-1
retry 100 has_tray_item "$item" || fail "no tray item on the session bus"
# Hosts show its tooltip on hover.
tooltip=$(gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
  --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip) || fail "no tooltip"
[ "$tooltip" = "(<('', @a(iiay) [], 'Orvel Backup', '')>,)" ] || fail "tooltip: $tooltip"
layout=$(gdbus call --session --dest "$item" --object-path /MenuBar \
  --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']") || fail "no tray menu"
for label in 'Abrir o Orvel Backup' 'Salvar agora' Pausar Sair; do
  grep -q "'label': <'$label'>" <<<"$layout" || fail "no $label in the tray menu: $layout"
done
# Its pause item, clicked over the menu's bus interface, pauses and then
# names the next action.
pause_id=$(grep -oE "\(([0-9]+), \{'label': <'Pausar'>" <<<"$layout" | grep -oE '[0-9]+' | head -1)
gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event \
  "$pause_id" clicked "<int32 0>" 0 >/dev/null || fail "the menu refused the click"
wait_for '^service set_paused 1$'
relabelled=
for _ in $(seq 1 100); do
  gdbus call --session --dest "$item" --object-path /MenuBar \
    --method com.canonical.dbusmenu.GetLayout -- 0 -1 "['label']" | grep -q "'label': <'Continuar'>" &&
    { relabelled=1; break; }
  sleep 0.1
done
[ -n "$relabelled" ] || fail "the pause item still reads Pausar"
# While paused a save does nothing: "Salvar agora" is not offered.
save_id=$(grep -oE "\(([0-9]+), \{'label': <'Salvar agora'>" <<<"$layout" | grep -oE '[0-9]+' | head -1)
save_enabled() {
  gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.GetProperty \
    "$save_id" enabled
}
[ "$(save_enabled)" = "(<false>,)" ] || fail "Salvar agora is offered while paused: $(save_enabled)"
# Resumed, it is offered again.
gdbus call --session --dest "$item" --object-path /MenuBar --method com.canonical.dbusmenu.Event \
  "$pause_id" clicked "<int32 0>" 0 >/dev/null || fail "the menu refused the click"
wait_for '^service set_paused 0$'
offered() { [ "$(save_enabled)" = "(<true>,)" ]; }
retry 100 offered || fail "Salvar agora is not offered again once resumed: $(save_enabled)"

# The window is drawn: the screen is not one plain colour.
shot=$scratch_root/app_shell_display.png
retry 50 screen_drawn "$screen_check" "$shot" "$scratch/shot" || fail "the screen stayed blank: $(cat "$scratch/shot")"
echo "screenshot: $shot ($(cat "$scratch/shot"))"

# A second launch with a link hands it to the first and ends with status 0.
"$program" orvelbackup://market/42 >"$scratch/second" 2>&1 || fail "second launch failed: $(cat "$scratch/second")"
wait_for '^page link market/42$'
wait_for '^body market_get \{"id":42\}$'

# The page then asks to quit: Stop goes to the work line and the program ends with 0.
status=0
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "program ended with status $status"
grep -q '^service stop$' "$ORVEL_FIXTURE_LOG" || fail "Stop was not posted"

# The next start carries a link of its own: the page takes it at its start.
# The user has switched start with the session off meanwhile; the marker
# keeps it off.
rm "$XDG_CONFIG_HOME/autostart/orvelbackup.desktop"
: >"$ORVEL_FIXTURE_LOG"
"$program" ORVELBACKUP://market/7 >"$scratch/out" 2>&1 &
pid=$!
wait_for '^body market_get \{"id":7\}$'
status=0
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
wait "$pid" || status=$?
pid=
[ "$status" = 0 ] || fail "second run ended with status $status"
[ ! -e "$XDG_CONFIG_HOME/autostart/orvelbackup.desktop" ] || fail "start with the session enabled again"

# A page that never draws its first screen still gets its window once the
# bound (2 s from the window's making) has passed; so never within 2 s of
# the launch.
: >"$ORVEL_FIXTURE_LOG"
launched=$(date +%s.%N)
ORVEL_FIXTURE_STUCK=1 "$program" >"$scratch/out" 2>&1 &
pid=$!
wait_window_shown "$pid"
shown=$(date +%s.%N)
window_viewable "Orvel Backup" || fail "a page that never draws left the window unshown"
awk -v a="$launched" -v b="$shown" 'BEGIN { exit !(b - a >= 2) }' ||
  fail "the window showed $(awk -v a="$launched" -v b="$shown" 'BEGIN { print b - a }') s after the launch, before the page drew"
wait_for '^page loaded$'
kill -TERM "$pid"
wait "$pid" || true
pid=

# Asked to end by the session (SIGTERM) or a terminal (SIGINT), it ends as
# on quit: Stop to the work line, then status 0.
for signal in TERM INT; do
  : >"$ORVEL_FIXTURE_LOG"
  if [ "$signal" = TERM ]; then
    # Started hidden, nothing is drawn until a left click on the tray icon
    # (the host's Activate) shows the window.
    "$program" --hidden >"$scratch/out" 2>&1 &
    pid=$!
    wait_for '^page loaded$'
    ! "$screen_check" "$shot" >"$scratch/shot" || fail "a window was shown while hidden"
    gdbus call --session --dest "org.kde.StatusNotifierItem-$pid-1" --object-path /StatusNotifierItem \
      --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null || fail "Activate refused"
    drawn=
    for _ in $(seq 1 100); do
      if "$screen_check" "$shot" >"$scratch/shot"; then drawn=1; break; fi
      sleep 0.1
    done
    [ -n "$drawn" ] || fail "Activate did not show the window"
  else
    # Started in the dark theme on a desktop that prefers light: the page's
    # select opens a GTK menu drawn dark, not white.
    rm "$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
    ORVEL_FIXTURE_THEME=dark "$program" >"$scratch/out" 2>&1 &
    pid=$!
    wait_for '^page loaded$'
    grep -qx 'page theme start dark' "$ORVEL_FIXTURE_LOG" || fail "the page did not start dark"
    [ "$(grep '^gtk dark' "$ORVEL_FIXTURE_LOG" | tail -1)" = "gtk dark 1" ] || fail "GTK's dark variant is off"
    # Its change reloads GTK's theme on the main loop, which the page's
    # start would wait for: it comes after the first screen.
    order=$(grep -xE 'page drawn|gtk dark 1' "$ORVEL_FIXTURE_LOG" | paste -sd, -)
    [ "$order" = "page drawn,gtk dark 1" ] || fail "GTK's dark variant came before the first screen: $order"
    open_select
    menu_shot=$scratch_root/app_shell_dark_select.png
    "$screen_check" "$menu_shot" >/dev/null || true
    "$screen_check" --area "$popup" "$scratch/menu.png" >"$scratch/menu" || true
    read -r _ r g b < <(grep '^mean ' "$scratch/menu")
    [ $(((r * 299 + g * 587 + b * 114) / 1000)) -lt 96 ] ||
      fail "the select's pop-up is not dark: $(tr '\n' ' ' <"$scratch/menu") ($menu_shot)"
    echo "dark select: $menu_shot (pop-up $popup, mean $r $g $b)"
  fi
  kill -s "$signal" "$pid"
  status=0
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$pid" || status=$?
  pid=
  [ "$status" = 0 ] || fail "SIG$signal: the program ended with status $status"
  grep -q '^service stop$' "$ORVEL_FIXTURE_LOG" || fail "SIG$signal: Stop was not posted"
done
echo "display test passed"
