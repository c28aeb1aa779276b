#!/usr/bin/env python3
"""Outer merge of the comparison's keys with pandas: the reference the comparison must beat.

Reads branch_keys.csv and server_keys.csv (Concepto,Folio) that comparison_bench writes and
prints the best thread CPU time of a few merges as JSON, as the comparison is measured."""
import json
import sys
import time

import pandas as pd


def main() -> None:
    folder = sys.argv[1]
    branch = pd.read_csv(f"{folder}/branch_keys.csv", dtype=str, keep_default_na=False)
    server = pd.read_csv(f"{folder}/server_keys.csv", dtype=str, keep_default_na=False)
    best = float("inf")
    rows = 0
    for _ in range(3):
        start = time.thread_time()
        merged = pd.merge(branch, server, on=["Concepto", "Folio"], how="outer", indicator=True)
        best = min(best, time.thread_time() - start)
        rows = len(merged)
    print(json.dumps({"merge_ms": best * 1000.0, "rows": rows, "pandas": pd.__version__}))


if __name__ == "__main__":
    main()
