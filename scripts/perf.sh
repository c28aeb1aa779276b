#!/usr/bin/env bash
# Builds the release benchmarks, runs them and prints one line per performance target: the
# figure, its baseline measured in the same run, the target and whether it holds.
#   scripts/perf.sh                    full workloads (a few minutes)
#   scripts/perf.sh --install-pandas   first installs python3-pandas, the comparison's reference
#   ZELMA_BENCH_SMOKE=1 scripts/perf.sh   tiny workloads, to check that everything runs
# The search's databases are generated once and kept in $ZELMA_BENCH_DATA (default
# build/release/bench/bench-data); the million-document pair takes a while the first time.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" == "--install-pandas" ]]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends python3-pandas
fi

benches=(table_stream_bench comparison_bench search_bench workbook_bench)
cmake --preset release >/dev/null
cmake --build --preset release --target "${benches[@]}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
export QT_QPA_PLATFORM=offscreen ZELMA_BENCH_KEYS_DIR="$out"
for b in "${benches[@]}"; do
    echo "running $b" >&2
    build/release/bench/"$b" --benchmark_out="$out/$b.json" --benchmark_out_format=json >&2
done
# Debian's pandas lives with Debian's python, which another python3 on PATH may hide.
pandas_python=python3
python3 -c 'import pandas' 2>/dev/null || pandas_python=/usr/bin/python3
if "$pandas_python" -c 'import pandas' 2>/dev/null; then
    "$pandas_python" bench/pandas_merge.py "$out" >"$out/pandas.json"
fi
python3 bench/perf_report.py "$out"
