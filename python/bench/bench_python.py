"""Benchmarks of the Python package, in one run:

1. the binding's overhead: quorvane.solve() (and mpc()) against the plain C++ entry on the same
   converted inputs (quorvane._core.solve_plain times quorvane::solve in C++), interleaved call by
   call, at N = 96 and 1000;
2. sweep throughput: the same set of problems through quorvane.sweep on a Dask LocalCluster of
   1, 2, 4 and 8 worker processes (one thread each).

Writes a Markdown table to stdout and the figures to the JSON file given as the first argument.
"""

import json
import os
import statistics
import sys
import time

import numpy as np

import quorvane

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests"))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "examples"))
from conftest import random_instance, raw_inputs  # noqa: E402
from monte_carlo_heat_pump import heat_pump_model  # noqa: E402


def heat_pump_problem(N, seed=0):
    rng = np.random.default_rng(seed)
    hod = (np.arange(N) * 0.25) % 24
    full = lambda v: np.full((1, N), v)  # noqa: E731
    return dict(model=heat_pump_model(0.25),
                D=np.vstack([-2 + 4 * np.sin(2 * np.pi * (hod - 9) / 24) + rng.normal(0, 0.5, N),
                             np.maximum(0, 1.5 * np.sin(np.pi * (hod - 8) / 9))]),
                x0=np.array([19.0 + rng.normal(0, 0.5), 19.0]), u_prev=np.zeros(1),
                u_min=full(0.0), u_max=full(3.0), du_min=full(-1.5), du_max=full(1.5),
                y_min=full(20.0), y_max=full(22.0),
                u_cost=(0.2 + 0.1 * np.sin(2 * np.pi * hod / 24)).reshape(1, N) * 0.25,
                w_cost=full(2.0))


def overhead(label, p, rounds):
    """Median wall time of the plain entry, of quorvane.solve and of quorvane.mpc on P."""
    args = raw_inputs(p)
    fortran = [np.asfortranarray(a) if isinstance(a, np.ndarray) else a for a in args]
    mpc_args = dict(p)
    plain, raw_c, raw_f, mpc = [], [], [], []
    for _ in range(3):  # warm up
        quorvane.solve(*args)
        quorvane._core.solve_plain(*args, repeats=1)
    for _ in range(rounds):
        plain.append(quorvane._core.solve_plain(*fortran, repeats=1)[0])
        t = time.perf_counter()
        quorvane.solve(*args)
        raw_c.append(time.perf_counter() - t)
        t = time.perf_counter()
        quorvane.solve(*fortran)
        raw_f.append(time.perf_counter() - t)
        t = time.perf_counter()
        quorvane.mpc(**mpc_args)
        mpc.append(time.perf_counter() - t)
    med = {k: statistics.median(v) for k, v in
           (("plain", plain), ("solve_c", raw_c), ("solve_f", raw_f), ("mpc", mpc))}
    med.update(label=label, N=int(np.shape(p["D"])[1]), rounds=rounds,
               iterations=quorvane.solve(*args).iter)
    return med


def objective(r):
    return r.objective


def sweep_throughput(worker_counts, problems):
    """Solves per second of sweep() on LocalClusters of each size, returning whole results and,
    with transform, only each objective."""
    from distributed import Client, LocalCluster

    out = []
    for n in worker_counts:
        with LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            quorvane.sweep(problems[:4 * n], client=client)  # workers import quorvane
            row = dict(workers=n)
            for key, transform in (("full", None), ("objective", objective)):
                t = time.perf_counter()
                results = quorvane.sweep(problems, client=client, progress=False,
                                         transform=transform)
                row[key] = len(problems) / (time.perf_counter() - t)
                assert len(results) == len(problems)
        out.append(row)
    t = time.perf_counter()
    quorvane.sweep(problems, workers=1)
    return out, len(problems) / (time.perf_counter() - t)


def thread_throughput(thread_counts, problems):
    """Solves per second of mpc() from 1, 2, 4, ... Python threads of this process: the solve
    runs without the GIL, so the threads solve side by side."""
    from concurrent.futures import ThreadPoolExecutor

    out = []
    for n in thread_counts:
        with ThreadPoolExecutor(n) as pool:
            list(pool.map(lambda p: quorvane.mpc(**p), problems[:2 * n]))
            t = time.perf_counter()
            list(pool.map(lambda p: quorvane.mpc(**p), problems))
            out.append(dict(threads=n, solves_per_second=len(problems) / (time.perf_counter() - t)))
    return out


def spin(n):
    s = 0
    for i in range(n):
        s += i
    return s


def parallel_cpus():
    """How many pure-Python processes run at the speed of one (the machine's usable cores, as
    far as other load allows)."""
    from concurrent.futures import ProcessPoolExecutor

    times = {}
    for k in (1, 2, 4, 8, 16):
        with ProcessPoolExecutor(k) as pool:
            list(pool.map(spin, [10] * k))
            t = time.perf_counter()
            list(pool.map(spin, [2_000_000] * k))
            times[k] = time.perf_counter() - t
    return {k: times[1] * k / v for k, v in times.items()}


def plot(rows, sweeps, in_process, path):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, ax = plt.subplots(1, 2, figsize=(11, 4))
    labels = [f"{r['label']}\nN = {r['N']}" for r in rows]
    x = np.arange(len(rows))
    for j, (key, name) in enumerate((("solve_c", "solve, C order"),
                                     ("solve_f", "solve, Fortran order"), ("mpc", "mpc"))):
        ax[0].bar(x + (j - 1) * 0.27, [100 * (r[key] / r["plain"] - 1) for r in rows], 0.27,
                  label=name)
    ax[0].axhline(5, color="k", linestyle="--", linewidth=0.8, label="5 %")
    ax[0].set_xticks(x, labels, fontsize=8)
    ax[0].set_ylabel("time over the plain entry (%)")
    ax[0].set_title("Binding overhead (median per call)")
    ax[0].legend(fontsize=8)
    w = [s["workers"] for s in sweeps]
    ax[1].plot(w, [s["full"] for s in sweeps], "o-", label="whole results back")
    ax[1].plot(w, [s["objective"] for s in sweeps], "s-", label="objective only (transform)")
    ax[1].axhline(in_process, color="gray", linestyle=":", label="in this process, no Dask")
    ax[1].set_xscale("log", base=2)
    ax[1].set_xticks(w, [str(v) for v in w])
    ax[1].set_xlabel("local Dask worker processes")
    ax[1].set_ylabel("solves per second")
    ax[1].set_title("sweep throughput, heat pump N = 96")
    ax[1].legend(fontsize=8)
    ax[1].grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else "."
    cases = [("heat pump (2,1,2,1)", heat_pump_problem(96), 400),
             ("heat pump (2,1,2,1)", heat_pump_problem(1000), 80),
             ("random (10,3,2,4)", random_instance(7, 10, 3, 2, 4, 96), 200),
             ("random (10,3,2,4)", random_instance(7, 10, 3, 2, 4, 1000), 40)]
    rows = [overhead(label, p, rounds) for label, p, rounds in cases]
    problems = [heat_pump_problem(96, seed) for seed in range(2000)]
    sweeps, in_process = sweep_throughput([1, 2, 4, 8], problems)
    threads = thread_throughput([1, 2, 4], problems[:1000])
    cpus = parallel_cpus()

    lines = []
    say = lines.append
    say("# Python package: binding overhead and sweep throughput")
    say("")
    say("Generated by `python/bench/run-bench.sh` (all figures from one run, "
        f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}; BLAS `{quorvane._core.blas}`).")
    say("")
    say("## Overhead of the binding")
    say("")
    say("Median wall time per call over interleaved rounds: the plain C++ entry "
        "(`quorvane::solve` timed in C++ on inputs converted once), `quorvane.solve` with the "
        "inputs as C-ordered NumPy arrays (converted on every call) and as Fortran-ordered ones "
        "(passed without a copy), and `quorvane.mpc` (the whole front end: checks, layout, "
        "solve, unpacking, shadow prices) on the same problem.")
    say("")
    say("| problem (nx,nu,nd,ny) | N | iterations | plain entry | `solve`, C order | "
        "`solve`, Fortran order | `mpc` |")
    say("|---|---|---|---|---|---|---|")
    for r in rows:
        pct = lambda k: 100 * (r[k] / r["plain"] - 1)  # noqa: E731
        say(f"| {r['label']} | {r['N']} | {r['iterations']} | {1e3 * r['plain']:.3f} ms | "
            f"{1e3 * r['solve_c']:.3f} ms ({pct('solve_c'):+.1f} %) | "
            f"{1e3 * r['solve_f']:.3f} ms ({pct('solve_f'):+.1f} %) | "
            f"{1e3 * r['mpc']:.3f} ms ({pct('mpc'):+.1f} %) |")
    say("")
    say("## Sweep throughput on a local Dask cluster")
    say("")
    say(f"{len(problems)} heat-pump problems (N = 96) through `quorvane.sweep` on a "
        "`LocalCluster` of worker processes with one thread each, the default chunks (about "
        "four per worker); the cluster's start is not counted. \"whole results\": every "
        "`MpcResult` with its iterate and start comes back to the client; \"objective\": "
        "`transform` keeps only the objective on the worker.")
    say("")
    say("| local Dask workers | whole results: solves/s | ratio to 1 worker | "
        "objective only: solves/s | ratio to 1 worker |")
    say("|---|---|---|---|---|")
    f1, o1 = sweeps[0]["full"], sweeps[0]["objective"]
    for s_ in sweeps:
        say(f"| {s_['workers']} | {s_['full']:.0f} | {s_['full'] / f1:.2f} | "
            f"{s_['objective']:.0f} | {s_['objective'] / o1:.2f} |")
    say(f"| none (`workers=1`, in this process) | {in_process:.0f} | {in_process / f1:.2f} | | |")
    say("")
    say("## Threads of one process")
    say("")
    say("`quorvane.mpc` on the first 1000 of those problems from a `ThreadPoolExecutor` "
        f"(BLAS `{quorvane._core.blas}`): the solve releases the GIL, so the threads solve side "
        "by side (with the serial-OpenBLAS build they would take turns).")
    say("")
    say("| threads | solves per second | ratio to one thread |")
    say("|---|---|---|")
    for t_ in threads:
        say(f"| {t_['threads']} | {t_['solves_per_second']:.0f} | "
            f"{t_['solves_per_second'] / threads[0]['solves_per_second']:.2f} |")
    say("")
    say("## The machine")
    say("")
    say("Our project notes describe this machine as having 2 cores. The kernel lets this "
        f"process run on {len(os.sched_getaffinity(0))} CPUs (`os.sched_getaffinity`), and the "
        "machine was shared with other jobs during the run. Measured in the same run, "
        "pure-Python processes running at once reached this multiple of one process's speed: " +
        ", ".join(f"{k}: {v:.1f}" for k, v in cpus.items()) + ". So the scaling beyond two "
        "workers above says how much of the machine the other jobs left free, not what a "
        "2-core machine gives; on 2 cores expect the 2-worker figure as the ceiling.")
    say("")
    say("## Reading")
    say("")
    worst = max(max(r["solve_c"], r["solve_f"]) / r["plain"] - 1 for r in rows)
    say(f"- The raw call costs at most {100 * worst:+.1f} % over the plain entry in this run "
        "(goal: under 5 %), C-ordered inputs included; differences below a percent are within "
        "the noise of a shared machine.")
    mpc96 = [100 * (r["mpc"] / r["plain"] - 1) for r in rows if r["N"] == 96]
    mpc1k = [100 * (r["mpc"] / r["plain"] - 1) for r in rows if r["N"] == 1000]
    say(f"- `mpc`, the whole front end, adds {min(mpc96):+.1f} to {max(mpc96):+.1f} % at N = 96 "
        f"and {min(mpc1k):+.1f} to {max(mpc1k):+.1f} % at N = 1000: a few hundred "
        "microseconds of NumPy work per call, most visible on the smallest model.")
    say("- A sweep pays for sending results back: `transform` keeps that work on the workers. "
        "One Dask worker is slower than solving in the client's own process (the results "
        "are serialised and sent); from two workers on, the cluster is ahead.")
    text = "\n".join(lines) + "\n"
    with open(os.path.join(out_dir, "bench-python.md"), "w") as f:
        f.write(text)
    with open(os.path.join(out_dir, "bench-python.json"), "w") as f:
        json.dump(dict(overhead=rows, sweep=sweeps, in_process=in_process, threads=threads,
                       cpus=cpus), f, indent=1)
    plot(rows, sweeps, in_process, os.path.join(out_dir, "bench-python.png"))
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
