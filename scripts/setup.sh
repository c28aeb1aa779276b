#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need. Safe to run again.
#   scripts/setup.sh             the Linux build, tests and demo
#   scripts/setup.sh --windows   also the Windows build's cross compiler, Wine and the installer
#                                tools (about 1 GB)
set -euo pipefail

packages=(
    cmake ninja-build g++ clang-format pkg-config
    qt6-base-dev qt6-base-dev-tools libicu-dev
    zlib1g-dev libxlsxwriter-dev python3-openpyxl
    firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-translations-l10n
    xvfb xauth xdotool imagemagick
    clang libclang-rt-14-dev iproute2
)
if [ "${1:-}" = --windows ]; then
    # The cross build's zlib, the dependency archive's unpacker, the installer's tools, the
    # es_MX definitions the Wine runs compile their regional settings from, the terminal the
    # console check runs in, and the icon's renderer (scripts/render-icon.sh).
    packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 googletest
               libz-mingw-w64-dev zstd wixl msitools locales tmux librsvg2-bin)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
