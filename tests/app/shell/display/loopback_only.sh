#!/usr/bin/env bash
# Runs a command in a network namespace of its own that has only loopback,
# so the program under it (its update watch, links, anything) can reach
# nothing but 127.0.0.1. The display tests and the desktop benchmark start
# through it.
#   loopback_only.sh COMMAND...
# As root a plain network namespace is made. As any other user a user
# namespace holds it, and a second one inside maps the user back, so the
# command runs as the same user it was started by. Where neither can be
# made, it says why and ends with 77, which the tests' runner counts as a
# skip: such a run never reaches out instead.
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: loopback_only.sh COMMAND..." >&2; exit 2; }

if [ -n "${LOOPBACK_ONLY_INNER:-}" ]; then
  unset LOOPBACK_ONLY_INNER
  ip link set lo up
  # Nothing but loopback is routed: an address outside cannot be reached.
  if ip route get 192.0.2.1 >/dev/null 2>&1; then
    echo "loopback_only: the namespace routes outside loopback" >&2
    exit 1
  fi
  if [ -n "${LOOPBACK_ONLY_UID:-}" ]; then
    uid=$LOOPBACK_ONLY_UID gid=$LOOPBACK_ONLY_GID
    unset LOOPBACK_ONLY_UID LOOPBACK_ONLY_GID
    exec unshare --user --map-user="$uid" --map-group="$gid" -- "$@"
  fi
  exec "$@"
fi

export LOOPBACK_ONLY_INNER=1
self=$(readlink -f "${BASH_SOURCE[0]}")
if [ "$(id -u)" = 0 ]; then
  why=$(unshare --net -- true 2>&1) && exec unshare --net -- bash "$self" "$@"
else
  export LOOPBACK_ONLY_UID=$(id -u) LOOPBACK_ONLY_GID=$(id -g)
  why=$(unshare --user --map-root-user --net -- true 2>&1) &&
    exec unshare --user --map-root-user --net -- bash "$self" "$@"
fi
echo "SKIP: no network namespace can be made here, so the program could reach outside addresses: ${why:-unshare failed}" >&2
exit 77
