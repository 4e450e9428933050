#!/usr/bin/env python3
"""compareThreads: the tables of docs/bench-threads.md from the bench_threads runs of run-threads.sh.

Usage: compareThreads.py COMBINED.json RUN.json...   (markdown on stdout; COMBINED.json gets all runs)
Each RUN.json is one set-up's Google Benchmark output, named NAME@CORES.json (CORES: 2 or all).
"""
import json
import os
import re
import sys

THREADS = [1, 2, 4, 8]


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        m = re.match(r"BM_Throughput/shape:(\d+)/.*threads:(\d+)", b["name"])
        if not m:
            continue
        if "error_occurred" in b:
            rows[(int(m.group(1)), int(m.group(2)))] = None
            continue
        rows[(int(m.group(1)), int(m.group(2)))] = (b["solvesPerSec"], b["wrong"],
                                                    b["iterations"])
    return data, rows


def main():
    combined, paths = sys.argv[1], sys.argv[2:]
    runs = []
    for p in paths:
        name, cores = os.path.basename(p)[:-5].split("@")
        data, rows = load(p)
        runs.append((name, cores, data, rows))
    with open(combined, "w") as f:
        json.dump({f"{n}@{c}": d for n, c, d, _ in runs}, f, indent=1)

    ctx = runs[0][2]["context"]
    shapes = sorted({k[0] for _, _, _, r in runs for k in r})
    out = []
    out.append("Solves per second of all calling threads together (each thread solving its own "
               "instances, eight per shape, in turn), and in brackets the speed-up over one "
               "thread. *wrong*: solves, of all thread counts, whose results differ in any bit "
               "from the serial solve of the same instance (wrong solves often stop early, so the "
               "throughput of a run with wrong results means nothing). *1 thread vs ref*: time of one "
               "caller relative to the reference BLAS (below 1 is faster).")
    out.append("")
    out.append(f"Machine: {ctx.get('cores_online', '?')} cores online, "
               f"{ctx.get('num_cpus', '?')} CPUs at {ctx.get('mhz_per_cpu', '?')} MHz; "
               f"run {ctx.get('date', '?')}. Load average at the start of each run (other work "
               f"on the machine scatters the figures): " +
               ", ".join(f"{n}@{c} {d['context'].get('load_avg', ['?'])[0]:.1f}"
                         if d['context'].get('load_avg') else f"{n}@{c} ?"
                         for n, c, d, _ in runs) + ".")
    for cores in ("2", "all"):
        sel = [r for r in runs if r[1] == cores]
        if not sel:
            continue
        ncores = sel[0][2]["context"].get("cores", "?")
        out.append("")
        title = ("two cores (`taskset -c 0,1`), the size of the project's machines"
                 if cores == "2" else f"all {ncores} cores")
        out.append(f"### On {title}")
        out.append("")
        for s in shapes:
            out.append(f"Shape {s}: {sel[0][2]['context'].get(f'shape{s}', '?')}")
            out.append("")
            out.append("| BLAS | " + " | ".join(f"{t} thread{'s' if t > 1 else ''}"
                                               for t in THREADS) + " | wrong | 1 thread vs ref |")
            out.append("|---|" + "---:|" * (len(THREADS) + 2))
            ref = next((r[3].get((s, 1)) for r in sel if r[0] == "reference64"), None)
            for name, _, _, rows in sel:
                one = rows.get((s, 1))
                cells = []
                wrong = 0
                for t in THREADS:
                    v = rows.get((s, t))
                    if v is None:
                        cells.append("error")
                        continue
                    wrong += v[1]
                    cells.append(f"{v[0]:.1f} ({v[0] / one[0]:.2f}×)" if one else f"{v[0]:.1f}")
                vsref = f"{ref[0] / one[0]:.2f}" if ref and one else ""
                out.append(f"| {name} | " + " | ".join(cells) + f" | {int(wrong)} | {vsref} |")
            out.append("")
    out.append("Libraries each run loaded:")
    out.append("")
    out.append("| run | libraries |")
    out.append("|---|---|")
    for name, cores, data, _ in runs:
        if cores == "all":
            out.append(f"| {name} | {data['context'].get('qv_blas_loaded', '?').replace(' ', '<br>')} |")
    print("\n".join(out))


if __name__ == "__main__":
    main()
