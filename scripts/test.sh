#!/usr/bin/env bash
# The whole test suite on a fresh machine: packages, build, services, CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-debug}"
scripts/setup.sh
scripts/build.sh "$preset"
scripts/start-firebird.sh
ctest --preset "$preset" -j2
