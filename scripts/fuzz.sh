#!/usr/bin/env bash
# Builds the fuzz harnesses (clang, libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for the given number of seconds, starting from its seeds in fuzz/corpus.
# Prints, per harness, the inputs executed and whether it crashed; fails when one did.
#   scripts/fuzz.sh [seconds-per-harness]      (default 60)
# ZELMA_FUZZ_BUILD names the build folder (default build/fuzz). New inputs found go to
# <build>/corpus, crashing ones to <build>/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${ZELMA_FUZZ_BUILD:-build/fuzz}"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELMA_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers -j2

harnesses=()
for dir in fuzz/corpus/*/; do
    harnesses+=("$(basename "$dir")")
done

failed=0
printf '%-16s %14s  %s\n' harness executions result
for h in "${harnesses[@]}"; do
    work="$build/corpus/$h"
    artifacts="$build/artifacts/$h/"
    log="$build/logs/$h.log"
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"
    # -timeout turns an input that runs for long into a reported hang; the wire harnesses
    # take inputs of a whole conversation.
    set +e
    ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
        "$build/fuzz/fuzz_$h" -max_total_time="$seconds" -timeout=25 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$artifacts" "$work" "fuzz/corpus/$h" \
        >"$log" 2>&1
    rc=$?
    set -e
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    if [ "$rc" -eq 0 ]; then
        result="no crash"
    else
        result="CRASH (exit $rc): $(ls "$artifacts" | head -1), see $log"
        failed=1
    fi
    printf '%-16s %14s  %s\n' "$h" "${runs:-?}" "$result"
done
exit "$failed"
