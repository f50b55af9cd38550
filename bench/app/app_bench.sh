#!/usr/bin/env bash
# The desktop program against a bare WebKitGTK window of ours showing a
# static page, in one run, on a virtual screen with a private session bus,
# in a network namespace of its own (only loopback: the update watch and
# everything else can reach nothing outside):
#   - time from exec to the first drawn page, median of RUNS starts each;
#   - PSS of the program with its WebKit processes 60 s after start, signed
#     in on the home screen (against the devserver);
#   - CPU time of those processes over IDLE_SECONDS of idling, counted by
#     the kernel for a control group of each start where one can be made;
#   - PSS of the program's web process after VISITS screen visits driven
#     through its page (page_driver.cpp, visits.js), over its PSS at the
#     first drawn page.
#   app_bench.sh <orvelbackup> <devserver> <bare-webview> <screen-probe> <page-driver> <scratch>
set -euo pipefail
program=$1
server=$2
bare=$3
probe=$4
driver=$5
scratch_root=$6
RUNS=${RUNS:-3}
SETTLE_SECONDS=${SETTLE_SECONDS:-60}
IDLE_SECONDS=${IDLE_SECONDS:-180}
VISITS=${VISITS:-200}

if [ -z "${APP_BENCH_INNER:-}" ]; then
  export APP_BENCH_INNER=1
  exec bash "$(dirname "${BASH_SOURCE[0]}")/../../tests/app/shell/display/virtual_screen.sh" \
    1024x768 bash "$0" "$@"
fi

mkdir -p "$scratch_root"
scratch=$(mktemp -d "$scratch_root/app.XXXXXX")
running=
server_pid=
cpu_group_kind= cpu_group_root=
cleanup() {
  [ -n "$running" ] && stop_tree "$running"
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  local g
  if [ -n "$cpu_group_root" ]; then
    for g in "$cpu_group_root"/orvel-bench.$$.*; do [ -d "$g" ] && rmdir "$g" 2>/dev/null || true; done
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

export LANGUAGE= LC_ALL= LC_MESSAGES= LANG=C.UTF-8
unset XDG_CURRENT_DESKTOP
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GTK_A11Y=none
export ORVELBACKUP_NO_CREDENTIAL_STORE=1

# The process and every process below it (the WebKit processes).
# Parents are read once, through cat, which goes on past a process that
# ended after the listing (awk stops at the first file it cannot open, and
# on a busy machine that left children out); the name in parentheses may
# hold blanks, so the parent is the number after its state.
tree() {
  local pids=$1 next=$1 parents
  parents=$(cat /proc/[0-9]*/stat 2>/dev/null | sed -n 's/^\([0-9]*\) .*) [A-Za-z] \([0-9]*\) .*/\1 \2/p')
  while [ -n "$next" ]; do
    next=$(awk -v of=" $next " 'index(of, " " $2 " ") { print $1 }' <<<"$parents" | tr '\n' ' ')
    next=$(echo $next)
    [ -n "$next" ] && pids="$pids $next"
  done
  echo "$pids"
}
stop_tree() {
  local pids
  pids=$(tree "$1")
  kill $pids 2>/dev/null || true
  for _ in $(seq 1 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL $pids 2>/dev/null || true
}
# tree_sum PID FILE AWK: the sum over the tree of what AWK prints of /proc/<p>/FILE.
tree_sum() {
  local total=0 p v
  for p in $(tree "$1"); do
    v=$(awk "$3" "/proc/$p/$2" 2>/dev/null || echo 0)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}
pss_kb() { tree_sum "$1" smaps_rollup '$1 == "Pss:" { print $2 }'; }
# PSS splits a page among every process that maps it: another WebKit or
# software-GL program (Mesa's llvmpipe) running on the machine at the
# reading lowers it. Say so. The virtual screen itself maps Mesa for both
# programs alike, and is not counted.
others_sharing() {
  local ours others=0 p
  ours=" $(tree "$1") "
  for p in $(grep -lE 'libwebkit2gtk|libjavascriptcoregtk|libLLVM' /proc/[0-9]*/maps 2>/dev/null | cut -d/ -f3); do
    case "$(cat "/proc/$p/comm" 2>/dev/null)" in Xvfb) continue ;; esac
    case "$ours" in *" $p "*) ;; *) others=$((others + 1)) ;; esac
  done
  [ "$others" -eq 0 ] || echo "  (shared with $others other WebKit or GL processes on this machine: this reading is low)"
}
# Each process of the tree: its name, PSS, private and RSS (kB), and threads.
tree_detail() {
  local p
  for p in $(tree "$1"); do
    awk -v name="$(cat "/proc/$p/comm" 2>/dev/null)" -v threads="$(ls "/proc/$p/task" 2>/dev/null | wc -l)" '
      $1 == "Rss:" { rss = $2 } $1 == "Pss:" { pss = $2 }
      $1 == "Private_Clean:" || $1 == "Private_Dirty:" { priv += $2 }
      END { if (pss) printf "  %s pss %d private %d rss %d threads %d\n", name, pss, priv, rss, threads }' \
      "/proc/$p/smaps_rollup" 2>/dev/null || true
  done
}
cpu_ticks() { tree_sum "$1" stat '{ print $14 + $15 }'; }

# Ticks are 10 ms and a program idling well spends a few of them in three
# minutes, so the ratio of two tick counts is mostly rounding. A control
# group counts the CPU of every process in it to the microsecond, including
# the ones that ended. cgroup v2 (cpu.stat) or v1's cpuacct, whichever is
# mounted and lets us make a group; without one the ticks serve.
mount_of() { awk -v t="$1" -v o="$2" '$3 == t && (o == "" || ("," $4 ",") ~ ("," o ",")) { print $2; exit }' /proc/self/mounts; }
find_cpu_groups() {
  local root probe kind
  for kind in v2 v1; do
    if [ "$kind" = v2 ]; then root=$(mount_of cgroup2 ""); else root=$(mount_of cgroup cpuacct); fi
    [ -n "$root" ] || continue
    probe=$root/orvel-bench-probe.$$
    if mkdir "$probe" 2>/dev/null; then
      rmdir "$probe"
      cpu_group_kind=$kind cpu_group_root=$root
      return
    fi
  done
}
find_cpu_groups
# new_group NAME: makes a group for one start; prints its folder, or nothing.
new_group() {
  [ -n "$cpu_group_root" ] || return 0
  local g=$cpu_group_root/orvel-bench.$$.$1
  mkdir "$g" 2>/dev/null || return 0
  echo "$g"
}
# group_cpu_us GROUP: CPU microseconds of everything that ran in it.
group_cpu_us() {
  if [ "$cpu_group_kind" = v2 ]; then
    awk '$1 == "usage_usec" { print $2 }' "$1/cpu.stat"
  else
    awk '{ printf "%d\n", $1 / 1000 }' "$1/cpuacct.usage"
  fi
}

# A fresh home for each start of the program, signed in against the
# devserver, with a client folder to back up.
"$server" --port 0 --data "$scratch/server" --log "$scratch/requests" >"$scratch/server.out" 2>&1 &
server_pid=$!
port=
for _ in $(seq 1 300); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$scratch/server.out")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the devserver did not start" >&2; exit 1; }
export ORVELBACKUP_SERVER=http://127.0.0.1:$port
# register NAME: a new account of that name on the devserver; prints its token.
register() {
  local reply token
  reply=$(curl -sS --fail-with-body -H 'Content-Type: application/json' \
    -d "{\"name\":\"$1\",\"email\":\"$1@example.com\",\"password\":\"bench-password-1\",\"device_name\":\"bench\",\"os\":\"linux\",\"machine\":null,\"invite\":null}" \
    "$ORVELBACKUP_SERVER/api/v1/register")
  token=$(printf '%s' "$reply" | sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [ -n "$token" ] || { echo "no token: $reply" >&2; return 1; }
  echo "$token"
}
client=$scratch/client
mkdir -p "$client/conf" "$client/characterdata/1001"
printf '%s\n' '{"options":{"fullscreen":false},"hotkeyOptions":{},"lastCharacter":"Bench"}' \
  >"$client/conf/clientoptions.json"
printf '%s\n' '{"name":"Bench","hotbars":[]}' >"$client/characterdata/1001/settings.json"
export ORVELBACKUP_ORVEL_DIR=$client

# home_for NAME: a fresh home signed in as a new account of that name, so
# that every start is its account's first computer, which makes the first
# profile and shows home (a later computer of one account with character
# files is asked to choose a profile first, and idles on that choice).
home_for() {
  local home=$scratch/home-$1
  account=$1
  token=$(register "$account")
  rm -rf "$home"
  mkdir -p "$home/data/orvelbackup" "$home/runtime"
  chmod 700 "$home/data/orvelbackup" "$home/runtime"
  printf '{"user":"%s","theme":"dark"}' "$account" >"$home/data/orvelbackup/settings.json"
  (umask 077 && printf '%s' "$token" >"$home/data/orvelbackup/token")
  export HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config
  export XDG_RUNTIME_DIR=$home/runtime XDG_CACHE_HOME=$home/cache
}

# start NAME COMMAND...: starts it in a fresh home (and a control group of
# its own, $group, when one can be made); $started is the seconds to its
# first drawn page, $running its process, left running.
start() {
  local name=$1
  shift
  home_for "$name"
  group=$(new_group "$name")
  if [ -n "$group" ]; then
    # The probe execs a path, not a name to look up.
    set -- "$(command -v bash)" -c 'echo "$$" >"$0/cgroup.procs" && exec "$@"' "$group" "$@"
  fi
  "$probe" 60 "$@" >"$scratch/probe" || {
    running=$(awk '{ print $3 }' "$scratch/probe")
    echo "$name: no page drawn within 60 s" >&2
    exit 1
  }
  running=$(awk '{ print $4 }' "$scratch/probe")
  started=$(awk '{ print $2 }' "$scratch/probe")
}

median() { tr ' ' '\n' | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

ours_times= bare_times=
for run in $(seq 1 "$RUNS"); do
  start "ours$run" "$program"
  stop_tree "$running"
  running=
  ours_times="$ours_times $started"
  start "bare$run" "$bare"
  stop_tree "$running"
  running=
  bare_times="$bare_times $started"
done
ours_start=$(echo $ours_times | median)
bare_start=$(echo $bare_times | median)
echo "start to first drawn page (s): ours$ours_times, bare$bare_times"

# measure NAME COMMAND...: $pss (kB) at the settle time, $ticks and $usec
# (empty without a control group) over the idle time after it.
measure() {
  local name=$1 ticks0 usec0=
  shift
  start "$name" "$@"
  sleep "$SETTLE_SECONDS"
  pss=$(pss_kb "$running")
  echo "$name at ${SETTLE_SECONDS} s (kB):"
  tree_detail "$running"
  others_sharing "$running"
  ticks0=$(cpu_ticks "$running")
  [ -n "$group" ] && usec0=$(group_cpu_us "$group")
  sleep "$IDLE_SECONDS"
  ticks=$(($(cpu_ticks "$running") - ticks0))
  usec=
  [ -n "$group" ] && usec=$(($(group_cpu_us "$group") - usec0))
  stop_tree "$running"
  running=
}
logged=$(wc -l <"$scratch/requests")
measure ours "$program"
ours_pss=$pss ours_ticks=$ticks ours_usec=$usec
tail -n +$((logged + 1)) "$scratch/requests" | grep -q '^GET /api/v1/market/mine' ||
  { echo "the program did not reach its home screen" >&2; exit 1; }
measure bare "$bare"
bare_pss=$pss bare_ticks=$ticks bare_usec=$usec
hz=$(getconf CLK_TCK)
echo "PSS at ${SETTLE_SECONDS} s (kB): ours $ours_pss, bare $bare_pss"
echo "CPU over ${IDLE_SECONDS} s idle (ticks of 1/$hz s): ours $ours_ticks, bare $bare_ticks"
if [ -n "$ours_usec" ] && [ -n "$bare_usec" ]; then
  echo "CPU over ${IDLE_SECONDS} s idle (µs, control group $cpu_group_kind): ours $ours_usec, bare $bare_usec"
else
  echo "CPU over ${IDLE_SECONDS} s idle: no control group could be made here; counted in ticks"
fi

# The web process over an afternoon's use: a start of its own, with the
# page driver preloaded and another account's market item on the server
# for the visits to open. A user's desktop sets no
# WEBKIT_DISABLE_COMPOSITING_MODE: how the page is painted is the program's
# own choice, and the visits measure it.
unset WEBKIT_DISABLE_COMPOSITING_MODE
web_process() {
  local p
  for p in $(tree "$1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] && { echo "$p"; return; }
  done
}
web_pss() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
item=$scratch/item.json
printf '%s\n' '{"options":{"fullscreen":true},"hotkeyOptions":{}}' >"$item"
sha=$(sha256sum "$item" | cut -d' ' -f1)
seller=$(register seller)
curl -sS --fail-with-body -X PUT -H "Authorization: Bearer $seller" --data-binary "@$item" \
  "$ORVELBACKUP_SERVER/api/v1/market/blobs/$sha" >/dev/null
reply=$(curl -sS --fail-with-body -H "Authorization: Bearer $seller" -H 'Content-Type: application/json' \
  -d "{\"name\":\"Bench set\",\"description\":\"Fullscreen\",\"level_min\":null,\"level_max\":null,\"vocations\":[],\"tags\":[],\"parts\":[\"options\"],\"files\":[{\"path\":\"conf/clientoptions.json\",\"sha256\":\"$sha\",\"size\":$(stat -c %s "$item")}],\"client_version\":null,\"os\":\"linux\"}" \
  "$ORVELBACKUP_SERVER/api/v1/market")
item_id=$(printf '%s' "$reply" | sed -n 's/.*"id":\([0-9]*\).*/\1/p')
[ -n "$item_id" ] || { echo "no market item: $reply" >&2; exit 1; }
export ORVEL_DRIVER_PIPE=$scratch/driver.pipe ORVEL_DRIVER_SCRIPT=$scratch/driver.js
export ORVEL_DRIVER_REPLY=$scratch/driver.reply
mkfifo "$ORVEL_DRIVER_PIPE"
{ echo "const visits = $VISITS;"; cat "$(dirname "${BASH_SOURCE[0]}")/visits.js"; } >"$ORVEL_DRIVER_SCRIPT"
start visits /usr/bin/env LD_PRELOAD="$driver" "$program"
web=$(web_process "$running")
[ -n "$web" ] || { echo "visits: no web process below the program" >&2; exit 1; }
web_first=$(web_pss "$web")
echo "visits: at the first drawn page (kB):"
tree_detail "$running"
others_sharing "$running"
echo go >"$ORVEL_DRIVER_PIPE"
for _ in $(seq 1 $((VISITS * 10 + 600))); do
  [ -f "$ORVEL_DRIVER_REPLY" ] && break
  sleep 0.1
done
reply=$(cat "$ORVEL_DRIVER_REPLY" 2>/dev/null || true)
read -r visits_made undrawn _ <<<"$reply" || true
# A figure over screens that were not drawn would flatter the page.
[ "$visits_made" = "$VISITS" ] && [ "$undrawn" = 0 ] ||
  { echo "visits: the page driver answered \"$reply\" (made, not drawn, the first not drawn)" >&2; exit 1; }
# The last screen's answers come in first.
sleep 5
web_after=$(web_pss "$web")
echo "visits: after $visits_made screen visits (kB):"
tree_detail "$running"
item_opened=$(grep -c "^GET /api/v1/market/$item_id\$" "$scratch/requests" || true)
echo "visits: $visits_made screen visits, the market item opened $item_opened times"
echo "web process PSS (kB): at the first drawn page $web_first, after $visits_made visits $web_after"
stop_tree "$running"
running=

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : (a > 0 ? 99 : 1)) }'; }
echo "figure app.start_to_page_over_bare_webview $(ratio "$ours_start" "$bare_start") goal <= 1.3"
echo "figure app.pss_over_bare_webview $(ratio "$ours_pss" "$bare_pss") goal <= 1.1"
if [ -n "$ours_usec" ] && [ -n "$bare_usec" ]; then
  echo "figure app.idle_cpu_over_bare_webview $(ratio "$ours_usec" "$bare_usec") goal <= 1.2"
else
  # A tick is 10 ms: with both near zero the ratio is counted from one tick up.
  echo "figure app.idle_cpu_over_bare_webview $(ratio "$((ours_ticks > 0 ? ours_ticks : 1))" "$((bare_ticks > 0 ? bare_ticks : 1))") goal <= 1.2"
fi
echo "figure app.web_pss_after_visits_over_start $(ratio "$web_after" "$web_first") goal <= 1.3"
