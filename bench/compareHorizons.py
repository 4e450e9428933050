#!/usr/bin/env python3
"""compareHorizons: docs/bench-solver.md from one bench_solver run (JSON) of run-solver.sh.

Usage: compareHorizons.py RUN.json [PLOT.dat] > bench-solver.md
PLOT.dat, when given, gets one line per shape and N: shape, N, time per iteration and stage in
microseconds, and the fraction of the peak.
Tables: per solve (time, iterations, time per iteration, per iteration and stage, rate, fraction
of the measured peak); the time per iteration and stage at N = 10000 against N = 1000; the heap of
a solve against N.
"""
import json
import re
import sys

SHAPES = ["(4, 2, 1, 2)", "(10, 3, 2, 4)", "(30, 10, 5, 10)"]


def fmt_time(ms):
    if ms < 1:
        return "%.0f µs" % (ms * 1e3)
    if ms < 1000:
        return "%.3g ms" % ms
    return "%.3g s" % (ms / 1e3)


def main():
    with open(sys.argv[1]) as f:
        data = json.load(f)
    ctx = data["context"]
    # The peak: the best of the measurement at start-up and the two dgemm benchmarks that run
    # before and after the solves.
    peaks = {"start": float(ctx.get("peak_GFLOPs", "nan"))}
    for b in data["benchmarks"]:
        m = re.match(r"BM_PeakDgemm/(before|after)", b["name"])
        if m:
            peaks[m.group(1)] = b["GFLOPs"]
    peak = max(peaks.values())
    solve, mem = {}, {}
    for b in data["benchmarks"]:
        if "error_occurred" in b:
            continue
        m = re.match(r"BM_(Solve|Memory)/shape:(\d+)/N:(\d+)/", b["name"])
        if not m:
            continue
        key = (int(m.group(2)), int(m.group(3)))
        table = solve if m.group(1) == "Solve" else mem
        # Repeated sizes: the fastest repetition (aggregate "min"); single runs as they are.
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "min":
                table[key] = b
        elif key not in table:
            table[key] = b

    out = []
    out.append("BLAS: `%s` (%s). Peak: %.2f GFLOP/s, the best 1200 × 1200 dgemm on one core in the "
               "same run (%s; at start-up the linked BLAS gave %s, the serial OpenBLAS %s). "
               "Host: %d × %.0f MHz, load average at start %s." % (
                   ctx.get("qv_blas"), ctx.get("qv_blas_loaded"), peak,
                   ", ".join("%s %.2f" % kv for kv in peaks.items()),
                   ctx.get("dgemm1200_linked_GFLOPs"), ctx.get("dgemm1200_openblas_serial_GFLOPs"),
                   ctx.get("num_cpus", 0), ctx.get("mhz_per_cpu", 0),
                   ", ".join("%.2f" % x for x in ctx.get("load_avg", []))))
    out.append("")
    out.append("Each size is the fastest of repeated runs (three below ten seconds a solve, two "
               "above); the rate is the flops of one iteration over its time.")
    out.append("")
    out.append("| shape (nx, nu, nd, ny) | N | time per solve | iters | per iteration | "
               "per iteration and stage | GFLOP/s | of peak |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for k in sorted(solve):
        b = solve[k]
        t = b["real_time"] if b["time_unit"] == "ms" else b["real_time"] * 1e3
        rate = b["flopsPerIter"] / (b["msPerIter"] * 1e-3) * 1e-9
        out.append("| %s | %d | %s | %.0f | %s | %.2f µs | %.2f | %.1f %% |" % (
            SHAPES[k[0]], k[1], fmt_time(t), b["iters"], fmt_time(b["msPerIter"]),
            b["nsPerStage"] / 1e3, rate, 100 * rate / peak))
    out.append("")
    out.append("Time per iteration and stage, N = 10000 against N = 1000 (linear cost: ratio near 1):")
    out.append("")
    out.append("| shape | N = 1000 | N = 10000 | ratio |")
    out.append("|---|---:|---:|---:|")
    for s in range(3):
        a, b = solve.get((s, 1000)), solve.get((s, 10000))
        if a and b:
            out.append("| %s | %.2f µs | %.2f µs | %.2f |" % (
                SHAPES[s], a["nsPerStage"] / 1e3, b["nsPerStage"] / 1e3,
                b["nsPerStage"] / a["nsPerStage"]))
    if mem:
        out.append("")
        out.append("Heap of one solve (every malloc counted, peak in use during the solve) and the "
                   "workspace block workspaceBytes() announces:")
        out.append("")
        out.append("| shape | N | peak heap | per stage | workspaceBytes | per stage |")
        out.append("|---|---:|---:|---:|---:|---:|")
        for k in sorted(mem):
            b = mem[k]
            out.append("| %s | %d | %.0f | %.0f | %.0f | %.0f |" % (
                SHAPES[k[0]], k[1], b["peakBytes"], b["peakPerStage"], b["workspace"],
                b["wsPerStage"]))
    print("\n".join(out))
    if len(sys.argv) > 2:
        with open(sys.argv[2], "w") as f:
            f.write("# shape N us_per_iteration_and_stage fraction_of_peak\n")
            for k in sorted(solve):
                b = solve[k]
                rate = b["flopsPerIter"] / (b["msPerIter"] * 1e-3) * 1e-9
                f.write("%d %d %.4f %.5f\n" % (k[0], k[1], b["nsPerStage"] / 1e3, rate / peak))


if __name__ == "__main__":
    main()
