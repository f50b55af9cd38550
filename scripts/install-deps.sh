#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it asks apt only for what is missing, and refreshes the package lists once.
# `install-deps.sh fuzz` installs only what `make fuzz` needs (clang and its
# libFuzzer runtime), which the build and tests never use.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang-format git
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libnotify-dev
  xvfb xauth dbus dbus-x11 at-spi2-core xdg-utils libglib2.0-bin
  nlohmann-json3-dev
  libicu-dev
  libssl-dev
  zlib1g-dev libbrotli-dev
  libcurl4-openssl-dev
  libcpp-httplib-dev
  libsodium-dev libglib2.0-dev
  minisign
  libsecret-1-dev
  dbus dbus-bin dbus-daemon gnome-keyring
  libqrcodegencpp-dev
  libgtest-dev libgmock-dev
  libbenchmark-dev
  pngcheck
  chromium nodejs npm
)

if [ "${1:-}" = fuzz ]; then
  packages=(clang libclang-rt-14-dev cmake make zlib1g-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

  echo "installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The page tests drive Debian's Chromium through playwright-core from npm; the
# package never downloads a browser of its own.
bash "$(dirname "$0")/../tests/page/install.sh"
