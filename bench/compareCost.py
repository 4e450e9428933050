#!/usr/bin/env python3
"""compareCost: the table of docs/bench-cost.md from the bench_cost runs of run-cost.sh.

Usage: compareCost.py COMBINED.json REFERENCE.json OPENBLAS.json   (markdown on stdout)
"""
import json
import re
import sys


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = {}
    for b in data["benchmarks"]:
        m = re.match(r"BM_Cost/shape:(\d+)", b["name"])
        if m and "error_occurred" not in b:
            rows[int(m.group(1))] = b
    return data, rows


def size(b):
    for unit, div in (("MB", 1e6), ("KB", 1e3)):
        if b >= div:
            return f"{b / div:.3g} {unit}"
    return f"{b:.0f} B"


def us(t):
    return f"{t:.3g}" if t >= 0.05 else "< 0.05"


def main():
    combined, ref_path, ob_path = sys.argv[1:4]
    ref_data, ref = load(ref_path)
    ob_data, ob = load(ob_path)
    with open(combined, "w") as f:
        json.dump({"reference64": ref_data, "openblas64-serial": ob_data}, f, indent=1)
    ctx = ref_data["context"]
    out = ["| nx | nu | nd | ny | N measured | iterations | µs per stage and iteration, "
           "reference64 | the same, openblas64-serial | set-up µs per stage (reference64) | "
           "workspace per stage | results per stage | stage-wise inputs per stage |",
           "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for s in sorted(ref):
        b = ref[s]
        nx, nu, nd, ny, N = ctx[f"shape{s}"].split()
        iters = f"{b['iters']:.0f}" if "iters" in b else ""
        o = ob.get(s)
        out.append(f"| {nx} | {nu} | {nd} | {ny} | {N} | {iters} | {us(b['usPerStageIter'])} | "
                   f"{us(o['usPerStageIter']) if o else ''} | {us(b['usPerStageSetup'])} | "
                   f"{size(b['wsPerStage'])} | {size(b['resultsPerStage'])} | "
                   f"{size(b['inputsPerStage'])} |")
    out.append("")
    out.append(f"Run {ctx.get('date', '?')} on {ctx.get('num_cpus', '?')} CPUs at "
               f"{ctx.get('mhz_per_cpu', '?')} MHz, load average "
               f"{ctx.get('load_avg', ['?'])[0]:.1f} (the machine was shared). Each time is "
               f"the fastest of five; one iteration's time is (t(3 iterations) − t(1)) / 2, "
               f"so the set-up drops out.")
    print("\n".join(out))


if __name__ == "__main__":
    main()
