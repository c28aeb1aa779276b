#!/usr/bin/env python3
"""The comparison's job done by pandas: the reference the comparison must beat.

Reads branch_rows.csv and server_rows.csv (Concepto,Folio,Estatus,Partidas,Costo, amounts in
ten-thousandths, rows in the shuffled order the tables received them) that comparison_bench
writes, and times an outer merge on (Concepto, Folio) plus the motive of every row: missing on
one side, else status, lines, amount at two decimals (cut toward zero), as the comparison tests
them. Prints the best wall-clock time of a few rounds as JSON, as the user's wait for the
comparison is measured."""
import json
import sys
import time

import numpy as np
import pandas as pd

COLUMNS = {"Concepto": str, "Folio": str, "Estatus": str, "Partidas": "int64", "Costo": "int64"}


def compare(branch: pd.DataFrame, server: pd.DataFrame) -> pd.DataFrame:
    merged = pd.merge(branch, server, on=["Concepto", "Folio"], how="outer",
                      suffixes=("", "Srv"), indicator=True)
    both = (merged["_merge"] == "both").to_numpy()
    status = (merged["Estatus"] != merged["EstatusSrv"]).to_numpy()
    lines = (merged["Partidas"] != merged["PartidasSrv"]).to_numpy()
    amount = (np.trunc(merged["Costo"].to_numpy() / 100)
              != np.trunc(merged["CostoSrv"].to_numpy() / 100))
    merged["FF"] = np.select([~both, status, lines, amount], [4, 2, 3, 1], 0)
    return merged


def main() -> None:
    folder = sys.argv[1]
    branch = pd.read_csv(f"{folder}/branch_rows.csv", dtype=COLUMNS, keep_default_na=False)
    server = pd.read_csv(f"{folder}/server_rows.csv", dtype=COLUMNS, keep_default_na=False)
    best = float("inf")
    merged = None
    for _ in range(3):
        start = time.perf_counter()
        merged = compare(branch, server)
        best = min(best, time.perf_counter() - start)
    print(json.dumps({"merge_ms": best * 1000.0, "rows": len(merged),
                      "differing": int((merged["FF"] != 0).sum()), "pandas": pd.__version__}))


if __name__ == "__main__":
    main()
