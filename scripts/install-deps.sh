#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the tracker needs.
# Idempotent: packages already present are left as they are.
#
#   scripts/install-deps.sh                 everything
#   scripts/install-deps.sh --windows-libs  only what scripts/windows-deps.sh builds with, so that
#                                           the Windows libraries can start while the rest installs
set -euo pipefail

# The compilers, tools and -dev packages whose versions the Windows libraries are built from.
windows_libs_packages=(
  build-essential cmake pkg-config ninja-build dpkg-dev xz-utils tcl g++-mingw-w64-x86-64
  qt6-base-dev libgl-dev libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev
)
packages=(
  build-essential cmake pkg-config ninja-build ccache clang-format
  qt6-base-dev libqt6svg6 libgl-dev qt6-wayland
  libsqlite3-dev libcurl4-openssl-dev nlohmann-json3-dev libwebp-dev libsodium-dev
  libx11-dev libxi-dev libxext-dev libxres-dev libxrandr-dev libxss-dev libsystemd-dev libpng-dev
  libwayland-dev libwayland-bin wayland-protocols sway wtype grim
  libcpp-httplib-dev libssl-dev libbrotli-dev zlib1g-dev openssl
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 sqlite3 xvfb xauth openbox weston dbus-daemon libglib2.0-bin xdotool x11-utils x11vnc trayer webp curl iproute2 imagemagick
  # The OCR that reads blurred screenshots in the blur's tests.
  tesseract-ocr tesseract-ocr-eng
  g++-mingw-w64-x86-64 wine wine64 fonts-dejavu-core fonts-liberation
  dpkg-dev xz-utils file lintian desktop-file-utils tcl nsis
  # Holds the tracker at a chosen system call in the kill test.
  strace
  gjs
  # GNOME's Wayland session for its tests: GNOME Shell (run headless) and the desktop portal.
  gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome dbus-bin
  # A real browser, headless, that opens the reference service's employer pages in the tests.
  chromium
  # The employer's service at company scale: PostgreSQL (a server per test, started by the
  # tests), the load balancer in front of several instances, and a load for the machine's cores.
  postgresql libpq-dev haproxy stress-ng
)

[[ ${1:-} == --windows-libs ]] && packages=("${windows_libs_packages[@]}")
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
