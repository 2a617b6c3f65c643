#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the tracker needs.
# Idempotent: packages already present are left as they are.
set -euo pipefail

packages=(
  build-essential cmake pkg-config ninja-build ccache clang-format
  qt6-base-dev libqt6svg6 libgl-dev
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev libsodium-dev
  libx11-dev libxi-dev libxext-dev libxres-dev libxrandr-dev
  libcpp-httplib-dev libssl-dev libbrotli-dev zlib1g-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 sqlite3 xvfb xauth openbox xdotool x11-utils trayer webp curl iproute2 imagemagick
  g++-mingw-w64-x86-64 wine wine64 fonts-dejavu-core fonts-liberation
  dpkg-dev file lintian desktop-file-utils tcl nsis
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
