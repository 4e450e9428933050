#!/usr/bin/env python3
"""compareBlas: the table of docs/bench-blas.md from the bench_solver runs of run-blas.sh.

Usage: compareBlas.py COMBINED.json RUN.json...   (markdown on stdout; COMBINED.json gets all runs)
Each RUN.json is one variant's Google Benchmark output; its file name (without .json) names it.
"""
import json
import math
import os
import re
import sys

SHAPES = ["(4, 2, 1, 2)", "(10, 3, 2, 4)", "(30, 10, 5, 10)"]


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        if "error_occurred" in b:
            continue
        m = re.match(r"BM_Solve/shape:(\d+)/N:(\d+)/", b["name"])
        if not m:
            continue
        key = (int(m.group(1)), int(m.group(2)))
        # Repeated sizes: the fastest repetition (aggregate "min"); single runs as they are.
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "min":
                rows[key] = b
        elif key not in rows:
            rows[key] = b
    return data, rows


def main():
    combined, paths = sys.argv[1], sys.argv[2:]
    runs = []
    for p in paths:
        data, rows = load(p)
        runs.append((os.path.basename(p)[:-5], data, rows))
    with open(combined, "w") as f:
        json.dump({name: data for name, data, _ in runs}, f, indent=1)

    keys = sorted(set().union(*[set(r) for _, _, r in runs]))
    names = [n for n, _, _ in runs]
    out = []
    out.append("| shape (nx, nu, nd, ny) | N | iters | " +
               " | ".join(names) + " |")
    out.append("|---|---:|---:|" + "---:|" * len(names))
    logs = {n: [] for n in names}
    for k in keys:
        times = {n: r[k]["msPerIter"] for n, _, r in runs if k in r}
        best = min(times.values())
        iters = next(r[k]["iters"] for _, _, r in runs if k in r)
        cells = []
        for n, _, r in runs:
            if k not in r:
                cells.append("–")
                continue
            t = r[k]["msPerIter"]
            logs[n].append(math.log(t / best))
            cell = "%.3g ms (%.2f×)" % (t, t / best)
            if t == best:
                cell = "**" + cell + "**"
            cpw = r[k].get("cpuPerWall", 1.0)
            if cpw > 1.2:
                cell += ", cpu/wall %.1f" % cpw
            cells.append(cell)
        out.append("| %s | %d | %.0f | %s |" % (SHAPES[k[0]], k[1], iters, " | ".join(cells)))
    out.append("| geometric mean vs fastest | | | " +
               " | ".join("%.2f×" % math.exp(sum(logs[n]) / max(1, len(logs[n]))) for n in names) + " |")
    out.append("")
    out.append("Time per interior-point iteration (wall; the fastest of three runs), and in brackets its ratio to the fastest "
               "BLAS for that size. cpu/wall is the processor time of the whole process divided by "
               "the wall time, shown where it exceeds 1.2.")
    out.append("")
    out.append("| run | libraries loaded | threads after a solve | dgemm n=1200, GFLOP/s |")
    out.append("|---|---|---:|---:|")
    for n, data, _ in runs:
        c = data["context"]
        out.append("| %s | %s | %s | %s |" % (n, c.get("qv_blas_loaded", "?").replace(" ", "<br>"),
                                            c.get("threads_after_a_solve", "?"),
                                            c.get("dgemm1200_linked_GFLOPs", "?")))
    print("\n".join(out))


if __name__ == "__main__":
    main()
