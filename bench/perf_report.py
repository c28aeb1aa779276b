#!/usr/bin/env python3
"""Prints one line per performance target from the benchmarks' JSON output: the figure, its
baseline, the target and whether it holds. Exits 1 when any target fails."""
import json
import os
import sys


def counters(folder: str, executable: str, name: str) -> dict:
    with open(os.path.join(folder, executable + ".json")) as f:
        for b in json.load(f)["benchmarks"]:
            if b["name"].startswith(name):
                if b.get("error_occurred"):
                    raise SystemExit(f"{name}: {b.get('error_message')}")
                return b
    raise SystemExit(f"{name}: no result in {executable}.json")


def main() -> None:
    folder = sys.argv[1]
    lines = []

    def ratio_line(what, b, limit, baseline_name):
        ok = b["ratio"] <= limit
        lines.append((ok, f"{what}: {b['figure_ms']:.0f} ms = {b['ratio']:.2f} x {baseline_name} "
                          f"({b['baseline_ms']:.0f} ms); target <= {limit} x"))

    receive = counters(folder, "table_stream_bench", "BM_ReceiveTable")
    ratio_line(f"Receiving the server's table ({receive['rows']:.0f} rows)", receive, 4.0,
               "zlib inflate alone")

    compare = counters(folder, "comparison_bench", "BM_CompareDocuments")
    ratio_line(f"Comparison ({compare['rows']:.0f} rows a side)", compare, 1.5,
               "building both indexes")
    pandas_file = os.path.join(folder, "pandas.json")
    if os.path.exists(pandas_file):
        with open(pandas_file) as f:
            pandas = json.load(f)
        ok = compare["figure_ms"] < pandas["merge_ms"]
        lines.append((ok, f"Comparison against pandas {pandas['pandas']}: "
                          f"{compare['figure_ms']:.0f} ms vs outer merge "
                          f"{pandas['merge_ms']:.0f} ms = "
                          f"{compare['figure_ms'] / pandas['merge_ms']:.2f} x; target < 1 x"))
    else:
        lines.append((False, "Comparison against pandas: python3-pandas missing "
                             "(scripts/perf.sh --install-pandas)"))

    search = counters(folder, "search_bench", "BM_WholeSearch")
    ratio_line(f"Whole search ({search['documents']:.0f} documents a side)", search, 1.5,
               f"branch query {search['branch_ms']:.0f} ms + peer query "
               f"{search['server_ms']:.0f} ms")

    memory = counters(folder, "comparison_bench", "BM_ComparisonMemory")
    per_row = memory["bytes_per_row"]
    lines.append((per_row <= 200, f"Memory of mLocal ({memory['rows']:.0f} rows): "
                                  f"{per_row:.0f} bytes per row (peak {memory['full_peak_kib']:.0f}"
                                  f" KiB - empty program {memory['empty_peak_kib']:.0f} KiB); "
                                  f"target <= 200"))

    view = counters(folder, "comparison_bench", "BM_ShowBoxClick")
    ratio_line(f"View: a \"Mostrar\" click ({view['rows']:.0f} rows)", view, 3.0,
               "a plain loop over the record filter")

    for ok, text in lines:
        print(f"{'holds' if ok else 'FAILS'}  {text}")
    sys.exit(0 if all(ok for ok, _ in lines) else 1)


if __name__ == "__main__":
    main()
