#!/usr/bin/env bash
# The whole test suite on a fresh machine: packages, services, then four stages: the debug
# build's suite, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (the asan
# preset), a short run of every fuzz harness (ZELMA_FUZZ_SECONDS each, default 5), and the
# Windows build checked with MinGW-w64 and Wine (scripts/windows-check.sh).
#   scripts/test.sh            all four stages
#   scripts/test.sh PRESET     only that preset's suite
set -euo pipefail
cd "$(dirname "$0")/.."
if (($#)); then
    scripts/setup.sh
else
    scripts/setup.sh --windows
fi

stage() {
    local started=$SECONDS
    echo "== $1"
    "${@:2}"
    echo "== $1: $((SECONDS - started)) s"
}
suite() {
    stage "build $1" scripts/build.sh "$1"
    scripts/start-firebird.sh
    stage "tests $1" ctest --preset "$1" -j2
}

if (($#)); then
    suite "$1"
    exit
fi
suite debug
suite asan
stage "fuzz smoke run" scripts/fuzz.sh "${ZELMA_FUZZ_SECONDS:-5}"
stage "windows check" scripts/windows-check.sh
