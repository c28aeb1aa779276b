#!/usr/bin/env python3
"""Prints one line per performance target from the benchmarks' JSON output: the figure, its
baseline, the target and whether it holds. Exits 1 when any target fails."""
import json
import os
import sys


def all_counters(folder: str, executable: str, name: str) -> list:
    found = []
    with open(os.path.join(folder, executable + ".json")) as f:
        for b in json.load(f)["benchmarks"]:
            if b["name"].startswith(name + "/"):
                if b.get("error_occurred"):
                    raise SystemExit(f"{name}: {b.get('error_message')}")
                found.append(b)
    if not found:
        raise SystemExit(f"{name}: no result in {executable}.json")
    return found


def counters(folder: str, executable: str, name: str) -> dict:
    return all_counters(folder, executable, name)[0]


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
    wait = compare["wait_ms"]
    work = compare["work_ms"]
    wait_text = (f"index builds side by side {compare['index_wall_ms']:.0f} ms + "
                 f"CompareDocuments {compare['compare_wall_ms']:.0f} ms = {wait:.0f} ms wall")
    pandas_file = os.path.join(folder, "pandas.json")
    if os.path.exists(pandas_file):
        with open(pandas_file) as f:
            pandas = json.load(f)
        same = pandas["differing"] == compare["difLoc"] + compare["difSrv"]
        ok = same and wait < pandas["merge_ms"]
        lines.append((ok, f"Comparison against pandas {pandas['pandas']}: {wait_text} vs outer "
                          f"merge + motives {pandas['merge_ms']:.0f} ms = "
                          f"{wait / pandas['merge_ms']:.2f} x; target < 1 x"
                          + ("" if same else "; pandas found other differences")))
    else:
        lines.append((False, "Comparison against pandas: python3-pandas missing "
                             "(scripts/perf.sh --install-pandas)"))
    floor = compare["floor_join_ms"] + compare["floor_keys_ms"]
    lines.append((work <= 1.5 * floor,
                  f"Comparison against the floor, on one core: index builds "
                  f"{compare['index_ms']:.0f} ms + CompareDocuments {compare['compare_ms']:.0f} ms = {work:.0f} ms = "
                  f"{work / floor:.2f} x hash join "
                  f"{compare['floor_join_ms']:.0f} ms + collation keys "
                  f"{compare['floor_keys_ms']:.0f} ms ({floor:.0f} ms); target <= 1.5 x"))

    for search in all_counters(folder, "search_bench", "BM_WholeSearch"):
        ratio_line(f"Whole search ({search['documents']:.0f} documents a side)", search, 1.5,
                   f"branch query {search['branch_ms']:.0f} ms + peer query "
                   f"{search['server_ms']:.0f} ms")
    # The two fetches run side by side: the search against the slower of them alone.
    for search in all_counters(folder, "search_bench", "BM_WholeSearch"):
        slower = max(search["branch_ms"], search["server_ms"])
        ratio = search["figure_ms"] / slower if slower > 0 else 0.0
        lines.append((ratio <= 1.15,
                      f"Whole search against the slower query ({search['documents']:.0f} "
                      f"documents a side): {search['figure_ms']:.0f} ms = {ratio:.2f} x the "
                      f"slower of branch query {search['branch_ms']:.0f} ms and peer query "
                      f"{search['server_ms']:.0f} ms; target <= 1.15 x (the search's processor "
                      f"time, the peer's included: {search.get('search_cpu_ms', 0):.0f} ms on "
                      f"{os.cpu_count()} cores)"))

    stall = counters(folder, "search_bench", "BM_WindowStall")
    lines.append((stall["stall_ms"] <= 100,
                  f"Window stall during a whole search ({stall['documents']:.0f} documents a "
                  f"side, {stall['search_ms']:.0f} ms through the window offscreen): longest gap "
                  f"between the window thread's ticks {stall['stall_ms']:.0f} ms; "
                  f"target <= 100 ms"))

    memory = counters(folder, "search_bench", "BM_SearchMemory")
    per_row = memory["bytes_per_row"]
    lines.append((per_row <= 150,
                  f"Memory of a whole search ({memory['documents']:.0f} documents a side, "
                  f"{memory['local_rows']:.0f} + {memory['srv_rows']:.0f} stored rows): "
                  f"{per_row:.0f} bytes per row (peak {memory['search_peak_kib']:.0f} KiB - "
                  f"before the search {memory['before_peak_kib']:.0f} KiB); floor: records "
                  f"{memory['record_bytes_per_row']:.0f} bytes per row (mLocal "
                  f"{memory['local_record_bytes']:.0f}, mSrv {memory['srv_record_bytes']:.0f}); "
                  f"target <= 150"))

    book = counters(folder, "workbook_bench", "BM_WorkbookMemory")
    lines.append((book["constant_growth_mib"] <= 0.1 * book["default_growth_mib"],
                  f"Workbook export ({book['rows']:.0f} rows on {book['sheets']:.0f} sheets): "
                  f"peak grows by {book['constant_growth_mib']:.0f} MiB in constant-memory mode, "
                  f"against {book['default_growth_mib']:.0f} MiB for the same cells in "
                  f"libxlsxwriter's default mode; target <= 0.1 x"))

    view = counters(folder, "comparison_bench", "BM_ShowBoxClick")
    ratio_line(f"View: a \"Mostrar\" click shown in the grid ({view['rows']:.0f} rows)", view,
               3.0, "a plain loop over the record filter")

    for ok, text in lines:
        print(f"{'holds' if ok else 'FAILS'}  {text}")
    sys.exit(0 if all(ok for ok, _ in lines) else 1)


if __name__ == "__main__":
    main()
