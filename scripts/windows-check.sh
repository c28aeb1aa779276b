#!/usr/bin/env bash
# The Windows build, checked on Linux with MinGW-w64 and Wine:
#  1. every source of src/ and server/ compiles for Windows: the ones free of Qt fully, the
#     others with -fsyntax-only against this machine's Qt headers (there is no Qt for Windows
#     here; Qt's headers tell the platform from the compiler, so they read as Windows ones);
#  2. the Win32 layer and its GoogleTest tests (tests/win32) are built and run under Wine in a
#     fresh prefix: registry views, folders, identity, version resource, Winsock error codes.
# Exits non-zero on any failure. Packages: scripts/setup.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=x86_64-w64-mingw32-g++-posix
WINDRES=x86_64-w64-mingw32-windres
out=build/windows
mkdir -p "$out/obj"
for tool in "$CXX" "$WINDRES" wine; do
    command -v "$tool" >/dev/null || { echo "windows-check: $tool is missing (scripts/setup.sh --windows)" >&2; exit 1; }
done

# The outside headers the sources use, taken one by one from /usr/include: the whole folder
# would bring glibc's headers in front of MinGW's.
shim="$out/include"
qt=$(qmake6 -query QT_INSTALL_HEADERS 2>/dev/null || echo /usr/include/x86_64-linux-gnu/qt6)
flags=(-std=c++20 -Wall -Wextra -Werror -Isrc -Iserver -isystem "$shim")
# As system headers: their dllimport declarations would otherwise warn.
qtflags=(-isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
         -isystem "$qt/QtXml" -isystem "$qt/QtNetwork"
         -DQT_NO_CAST_TO_ASCII -DQT_RESTRICTED_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING
         -DQT_DISABLE_DEPRECATED_BEFORE=0x060400)

# ---- 1. every source ------------------------------------------------------------------------
check_one() {
    local source=$1 headers
    headers=$("$CXX" "${flags[@]}" "${qtflags[@]}" -M "$source")
    if [[ $headers == *"$qt/"* ]]; then
        "$CXX" "${flags[@]}" "${qtflags[@]}" -fsyntax-only "$source" ||
            { echo "FAILED (syntax, Qt): $source"; return 1; }
    else
        "$CXX" "${flags[@]}" -O1 -c "$source" -o "$out/obj/${source//\//_}.o" ||
            { echo "FAILED (compile): $source"; return 1; }
    fi
}
# Two at a time, each by this script again.
if [ "${1:-}" = --one ]; then
    check_one "$2"
    exit
fi
mkdir -p "$shim"
for header in zlib.h zconf.h ibase.h firebird unicode xlsxwriter.h xlsxwriter; do
    ln -sfn "/usr/include/$header" "$shim/$header"
done
started=$SECONDS
# POSIX implementations have their Windows counterparts beside them.
mapfile -t sources < <(find src server -name '*.cpp' -not -path '*/posix/*' | sort)
failed=0
printf '%s\0' "${sources[@]}" | xargs -0 -P 2 -n 1 "$0" --one || failed=1
if ((failed)); then
    echo "windows-check: sources that do not compile for Windows, above" >&2
    exit 1
fi
echo "windows-check: ${#sources[@]} sources compile for Windows ($((SECONDS - started)) s)"

# ---- 2. the Win32 layer's tests under Wine ---------------------------------------------------
started=$SECONDS
gtest=/usr/src/googletest/googletest
if [ ! -f "$out/gtest-all.o" ]; then
    "$CXX" -std=c++20 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest-all.o"
    "$CXX" -std=c++20 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
fi
"$WINDRES" tests/win32/TestVersion.rc -O coff -o "$out/TestVersion.o"
layer=(src/platform/win32/Win32Api.cpp src/platform/win32/Socket.cpp src/platform/win32/Memory.cpp
       src/platform/SocketAddress.cpp
       src/link/WinsockErrorTable.cpp)
"$CXX" "${flags[@]}" -O1 -I"$gtest/include" "${layer[@]}" tests/win32/*.cpp \
    "$out/TestVersion.o" "$out/gtest-all.o" "$out/gtest_main.o" \
    -static -lws2_32 -lshell32 -ladvapi32 -lversion -o "$out/win32-tests.exe"

WINEPREFIX=$(mktemp -d /tmp/zelma-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEARCH=win64 DISPLAY=
# No Mono or Gecko prompts in the new prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
    wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wine wineboot -i >/dev/null 2>&1
wineserver -w
status=0
wine "$out/win32-tests.exe" || status=$?
echo "windows-check: Win32 layer under Wine ($((SECONDS - started)) s)"
exit "$status"
