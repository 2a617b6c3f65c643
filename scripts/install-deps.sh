#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the tracker needs.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache clang-format
  qt6-base-dev libqt6svg6 libgl-dev qt6-wayland
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev libsodium-dev
  libx11-dev libxi-dev libxext-dev libxres-dev libxrandr-dev libxss-dev libsystemd-dev libpng-dev
  libwayland-dev libwayland-bin wayland-protocols sway wtype grim
  libcpp-httplib-dev libssl-dev libbrotli-dev zlib1g-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 sqlite3 xvfb xauth openbox weston dbus-daemon libglib2.0-bin xdotool x11-utils x11vnc trayer webp curl iproute2 imagemagick
  g++-mingw-w64-x86-64 wine wine64 fonts-dejavu-core fonts-liberation
  dpkg-dev file lintian desktop-file-utils tcl nsis
  gjs
  # GNOME's Wayland session for its tests: GNOME Shell (run headless) and the desktop portal.
  gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome dbus-bin
  # A real browser, headless, that opens the reference service's employer pages in the tests.
  chromium
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
