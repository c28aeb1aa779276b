#!/usr/bin/env bash
# The Windows build, made and checked on Linux with MinGW-w64 and Wine:
#  1. the three programs cross-built (preset windows-cross, against the dependency cache that
#     scripts/windows-deps.sh makes ready from the shared archive or from Debian's sources),
#     every source of src/ and server/ with warnings as errors;
#  2. their run folder holds every library they import or load (scripts/windows-dlls.sh), and
#     that check fails on a copy of the folder that lacks one;
#     zelma.exe's icon is the one its SVG gives (scripts/render-icon.sh --check);
#  3. the platform layer's GoogleTest tests for Windows (tests/win32) are built against it and run
#     under Wine in a fresh prefix: registry views, folders, identity, version resource, library
#     loading, Winsock error codes, stop requests (Ctrl+C, a logoff or shutdown), and the
#     programs' own resources read back from the run folder (Spanish (Mexico) version texts,
#     zelma.exe's icon);
#  4. a program with the programs' crash trace crashes on purpose under Wine, and the minidump
#     it leaves in the user's folder is read back (tests/win32/crash).
# The programs run end to end under Wine in scripts/windows-e2e.sh, their installer in
# scripts/windows-installer.sh. Exits non-zero on any failure. Packages: scripts/setup.sh --windows.
set -euo pipefail
cd "$(dirname "$0")/.."

CXX=x86_64-w64-mingw32-g++-posix
WINDRES=x86_64-w64-mingw32-windres
out=build/windows
mkdir -p "$out"
for tool in "$CXX" "$WINDRES" wine zstd; do
    command -v "$tool" >/dev/null || { echo "windows-check: $tool is missing (scripts/setup.sh --windows)" >&2; exit 1; }
done
flags=(-std=c++20 -Wall -Wextra -Werror -Isrc -Iserver)

# ---- 1. the programs -------------------------------------------------------------------------
started=$SECONDS
ZELMA_WINDOWS_DEPS=$(scripts/windows-deps.sh)
export ZELMA_WINDOWS_DEPS
echo "windows-check: dependencies ready ($((SECONDS - started)) s)"
started=$SECONDS
cmake --preset windows-cross >/dev/null
cmake --build --preset windows-cross
run_folder=build/windows-cross/bin
for program in zelma zelma-cli replication-server; do
    # The version resource carries the project's version.
    version=$(strings -el "$run_folder/$program.exe" | grep -A1 -x FileVersion | tail -1)
    expected=$(sed -n 's/^project(zelma VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
    [ "$version" = "$expected" ] ||
        { echo "windows-check: $program.exe carries version '$version', not $expected" >&2; exit 1; }
done
echo "windows-check: zelma.exe, zelma-cli.exe, replication-server.exe built, version $expected ($((SECONDS - started)) s)"
# zelma.exe's icon is the one the kept SVG gives.
scripts/render-icon.sh --check

# ---- 2. the run folder -----------------------------------------------------------------------
scripts/windows-dlls.sh "$run_folder"
lacking=$(mktemp -d)
cp -r "$run_folder/." "$lacking"
rm "$lacking/Qt6Xml.dll"
if scripts/windows-dlls.sh "$lacking" >/dev/null 2>&1; then
    rm -rf "$lacking"
    echo "windows-check: windows-dlls.sh passed a folder without Qt6Xml.dll" >&2
    exit 1
fi
rm -rf "$lacking"

# ---- 3. the platform layer's tests under Wine ------------------------------------------------
started=$SECONDS
gtest=/usr/src/googletest/googletest
if [ ! -f "$out/gtest-all.o" ]; then
    "$CXX" -std=c++20 -O1 -I"$gtest/include" -I"$gtest" -c "$gtest/src/gtest-all.cc" -o "$out/gtest-all.o"
    "$CXX" -std=c++20 -O1 -I"$gtest/include" -c "$gtest/src/gtest_main.cc" -o "$out/gtest_main.o"
fi
"$WINDRES" tests/win32/TestVersion.rc -O coff -o "$out/TestVersion.o"
# The platform layer as section 1 built it, with Qt from the dependency cache; the program runs
# against the DLLs of the programs' run folder.
libraries=build/windows-cross/src
qt=$ZELMA_WINDOWS_DEPS/qt
"$CXX" "${flags[@]}" -O1 -DUNICODE -D_UNICODE -DQT_NO_DEBUG -I"$gtest/include" \
    -isystem "$qt/include" -isystem "$qt/include/QtCore" -isystem "$qt/mkspecs/win32-g++" \
    tests/win32/*.cpp "$out/TestVersion.o" "$out/gtest-all.o" "$out/gtest_main.o" \
    "$libraries/link/liblink.a" "$libraries/platform/libplatform.a" "$libraries/seams/libseams.a" \
    "$qt/lib/libQt6Core.a" -lws2_32 -lshell32 -ladvapi32 -lversion -o "$out/win32-tests.exe"
# The stop tests' child program, beside them.
"$CXX" "${flags[@]}" -O1 -municode tests/win32/probe/stop-probe.cpp \
    "$libraries/platform/libplatform.a" -o "$out/stop-probe.exe"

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
# Windows without a display: the stop tests' hidden window needs Wine's null driver.
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
wineserver -w
status=0
# Wine looks for the DLLs along WINEPATH, in Windows paths: the run folder on drive Z:.
dll_folder="Z:$(cd "$run_folder" && pwd -P)"
# Wine gives a program a console, in which the stop tests raise Ctrl+C, only when its input is a
# terminal: the tests run under script(1), their output kept in a file. The programs' resources
# are read back from the run folder (ProgramResourcesTest).
log=$(mktemp)
ZELMA_RUN_FOLDER=${dll_folder//\//\\} WINEPATH=${dll_folder//\//\\} \
    script -qec "wine '$out/win32-tests.exe' >'$log' 2>&1" /dev/null >/dev/null || status=$?
cat "$log"
rm -f "$log"
echo "windows-check: platform layer's Win32 tests under Wine ($((SECONDS - started)) s)"

# ---- 4. a crash leaves a trace ---------------------------------------------------------------
# A program that installs the programs' crash trace crashes on purpose, once by an access
# violation and once by a C++ exception nothing catches: each time a whole minidump must be in
# the user's AppData\Local\Zelma\fallos, named on standard error in Spanish, and read back.
started=$SECONDS
"$CXX" "${flags[@]}" -O1 -DUNICODE -D_UNICODE -DQT_NO_DEBUG \
    -isystem "$qt/include" -isystem "$qt/include/QtCore" -isystem "$qt/mkspecs/win32-g++" \
    tests/win32/crash/CrashOnPurpose.cpp "$libraries/platform/libplatform.a" \
    "$libraries/seams/libseams.a" "$qt/lib/libQt6Core.a" -ldbghelp -lshell32 \
    -o "$out/crash-on-purpose.exe"
crash_check() { # MODE [EXCEPTION_CODE]
    local folder dumps err="$out/crash-$1.err"
    folder=$(find "$WINEPREFIX/drive_c/users" -maxdepth 1 -mindepth 1 -type d ! -name Public | head -1)/AppData/Local/Zelma/fallos
    rm -rf "$folder"
    if WINEPATH=${dll_folder//\//\\} wine "$out/crash-on-purpose.exe" "$1" >/dev/null 2>"$err"; then
        echo "windows-check: crash-on-purpose.exe $1 ended normally" >&2
        return 1
    fi
    dumps=("$folder"/crash-on-purpose-*.dmp)
    [ "${#dumps[@]}" = 1 ] && [ -f "${dumps[0]}" ] ||
        { echo "windows-check: no dump in $folder after a crash ($1)" >&2; cat "$err" >&2; return 1; }
    if ls "$folder" | grep -qv '\.dmp$'; then
        echo "windows-check: a partial file was left in $folder" >&2
        return 1
    fi
    grep -q "se detuvo por una falla inesperada" "$err" &&
        grep -qF "Zelma\fallos\\$(basename "${dumps[0]}")" "$err" &&
        grep -q "Si el soporte técnico se lo pide, envíele ese archivo" "$err" ||
        { echo "windows-check: the crash message does not name the dump:" >&2; cat "$err" >&2; return 1; }
    python3 tests/win32/crash/read_minidump.py "${dumps[0]}" ${2:+"$2"}
}
crash_check access 0xC0000005 || status=1
crash_check throw || status=1
echo "windows-check: a crash leaves a readable minidump under Wine ($((SECONDS - started)) s)"
exit "$status"
