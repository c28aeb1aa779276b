#!/usr/bin/env bash
# The whole test suite on a fresh machine: packages, services, then the stages: the debug
# build's suite, the same suite under AddressSanitizer and UndefinedBehaviorSanitizer (the asan
# preset), a short run of every fuzz harness (ZELMA_FUZZ_SECONDS each, default 5), and the
# Windows stages: the programs cross-built with MinGW-w64 and checked (scripts/windows-check.sh),
# run end to end under Wine against the debug build (scripts/windows-e2e.sh), and their
# installer built, installed and removed under Wine (scripts/windows-installer.sh).
#   scripts/test.sh            all stages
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
stage "windows build" scripts/windows-check.sh
stage "windows end to end" scripts/windows-e2e.sh
stage "windows installer" scripts/windows-installer.sh
