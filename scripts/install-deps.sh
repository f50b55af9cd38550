#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it asks apt only for what is missing, and refreshes the package lists once.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang-format git
  nlohmann-json3-dev
  libicu-dev
  libssl-dev
  zlib1g-dev libbrotli-dev
  libcurl4-openssl-dev
  # libcurl only recommends it, and replies are checked against the system store.
  ca-certificates
  libcpp-httplib-dev
  libgtest-dev libgmock-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# As root apt runs directly; otherwise through sudo, when there is one.
as_root=(env DEBIAN_FRONTEND=noninteractive)
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: missing packages: ${missing[*]}" >&2
    echo "install-deps: installing them needs root, and there is no sudo here;" >&2
    echo "install-deps: run this script as root (for example: su -c 'bash scripts/install-deps.sh')" >&2
    exit 1
  fi
  as_root=(sudo env DEBIAN_FRONTEND=noninteractive)
fi

echo "installing: ${missing[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
