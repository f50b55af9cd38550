#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again:
# it asks apt only for what is missing, and refreshes the package lists once.
# `install-deps.sh fuzz` installs only what `make fuzz` needs (clang and its
# libFuzzer runtime), which the build and tests never use.
set -euo pipefail

packages=(
  g++ cmake make pkg-config clang-format git
  # The build links with it: much faster than the default linker.
  lld
  libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libnotify-dev
  xvfb xauth dbus dbus-x11 at-spi2-core xdg-utils libglib2.0-bin curl
  # desktop-file-validate checks every desktop entry the program writes.
  desktop-file-utils
  # The display tests' window manager, their look at its windows, and a
  # click on an open select.
  openbox wmctrl x11-utils xdotool
  # The window read over AT-SPI, as a screen reader reads it (with Debian's
  # own python3 and GTK's accessibility bridge).
  python3-pyatspi
  # The network namespace with only loopback that the display tests and the
  # desktop benchmark run in.
  iproute2 util-linux
  nlohmann-json3-dev
  libicu-dev
  # SHA-256 of every file and blob; HMAC for the local server's one-time codes.
  nettle-dev
  zlib1g-dev libbrotli-dev
  # HTTP over libsoup, which WebKitGTK loads anyway; glib-networking gives
  # GIO its TLS.
  libsoup-3.0-dev glib-networking
  # Replies are checked against the system's certificate store.
  ca-certificates
  libcpp-httplib-dev
  libsodium-dev libglib2.0-dev libsecret-1-dev
  minisign dbus dbus-bin dbus-daemon gnome-keyring
  libqrcodegencpp-dev
  libgtest-dev libgmock-dev
  chromium
  pngcheck
)

if [ "${1:-}" = fuzz ]; then
  packages=(clang libclang-rt-14-dev cmake make zlib1g-dev)
fi

# Node.js may come from outside Debian (with its own npm inside it): only a
# machine without the commands asks apt for them.
if [ "${1:-}" != fuzz ]; then
  command -v node >/dev/null 2>&1 || packages+=(nodejs)
  command -v npm >/dev/null 2>&1 || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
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
fi

# The page tests drive Debian's Chromium through playwright-core from npm; the
# package never downloads a browser of its own.
bash "$(dirname "$0")/../tests/page/install.sh"
