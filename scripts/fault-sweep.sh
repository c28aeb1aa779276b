#!/usr/bin/env bash
# Breaks a recorded search and a recorded replication run at every byte offset of each
# direction (the connection closed, reset, or fallen silent past the read time-out) and checks
# the tool's promises after every run. Prints, per sweep, the offsets tried and the invariants
# broken, then the totals; exits with 1 when any invariant broke.
#   scripts/fault-sweep.sh [SHARDS] [PRESET]
# SHARDS processes run side by side (default 6; a silent connection mostly waits).
# ZELMA_FAULT_SWEEP_TIMEOUT_MS sets the read time-out of the silent runs (default 1000). A run
# that times out before its fault is reached (a peer slowed down by a loaded machine) is made
# again, twice at most, and counted as such.
set -euo pipefail
cd "$(dirname "$0")/.."
shards="${1:-6}"
preset="${2:-debug}"

scripts/build.sh "$preset" >/dev/null
binary="build/$preset/tests/reliability/test_reliability"
# Kept after the run: a broken invariant's whole story is in its shard's log.
logs="build/$preset/fault-sweep"
rm -rf "$logs"
mkdir -p "$logs"

started=$SECONDS
pids=()
for ((i = 0; i < shards; i++)); do
    ZELMA_FAULT_SWEEP=full ZELMA_FAULT_SWEEP_SHARD="$i/$shards" QT_QPA_PLATFORM=offscreen \
        "$binary" --gtest_filter='EveryByte.*' >"$logs/shard-$i.log" 2>&1 &
    pids+=($!)
done
failed_shards=0
for pid in "${pids[@]}"; do
    wait "$pid" || failed_shards=$((failed_shards + 1))
done

# Each shard prints one line per sweep: "sweep NAME: offsets tried N, runs R, invariants broken B".
cat "$logs"/shard-*.log | grep -E '^sweep ' | awk '
    {
        name = $0; sub(/^sweep /, "", name); sub(/:.*/, "", name)
        match($0, /offsets tried [0-9]+/); tried[name] += substr($0, RSTART + 14, RLENGTH - 14)
        match($0, /invariants broken [0-9]+/); broken[name] += substr($0, RSTART + 18, RLENGTH - 18)
    }
    END {
        for (n in tried) {
            printf "%-22s offsets tried %6d   invariants broken %d\n", n ":", tried[n], broken[n]
            all += tried[n]; bad += broken[n]
        }
        printf "%-22s offsets tried %6d   invariants broken %d\n", "total:", all, bad
    }'
# The broken invariants: how often each broke, then the first few with their faults.
grep -hE ' at byte [0-9]+ ' "$logs"/shard-*.log | sed -E 's/.*\): ([^-]*)( -- .*)?$/\1/' |
    sort | uniq -c | sort -rn || true
grep -hE ' at byte [0-9]+ ' "$logs"/shard-*.log | sort -u | head -40 | cut -c1-400 || true
echo "time: $((SECONDS - started)) s, $shards shards; logs in $logs"

if ((failed_shards > 0)); then
    grep -hE '^\[  FAILED  \]|Failure' "$logs"/shard-*.log | sort -u | head -20 || true
    exit 1
fi
