"""Monte-Carlo study of an economic MPC heat-pump controller over forecast scenarios.

A house is heated by a heat pump that buys electricity at an hourly price. Every half hour the
controller plans the next 12 hours with quorvane.mpc from the weather forecast and applies the
first step; the house then sees the actual weather, which departs from the forecast. Each
scenario draws its own forecast error (a random walk on the outdoor temperature and a cloudier or
sunnier day than forecast) and its own price noise. Every scenario's whole closed loop runs on one
Dask worker (quorvane.closed_loop through quorvane.sweep); the study runs on a local cluster of
worker processes, or on a running cluster given by its scheduler's address.

    python python/examples/monte_carlo_heat_pump.py                 # 1000 scenarios, local
    python python/examples/monte_carlo_heat_pump.py --workers 2 --scenarios 5000
    python python/examples/monte_carlo_heat_pump.py --scheduler tcp://10.0.0.5:8786

with quorvane installed (README, "From Python"), or from the build tree with
PYTHONPATH=build/python /usr/bin/python3 in place of python.

It prints the distribution of the cost (energy plus discomfort) and writes a plot of it, drawn
headless, to heat-pump-monte-carlo.png (--out).
"""

import argparse
import sys
import time

import numpy as np


def heat_pump_model(dt):
    """The house as in examples/closedLoopHeating.m: room air T and building mass M (deg C),
    electric power P (kW) with a coefficient of performance 3, outdoor temperature and sun as
    disturbances, discretised exactly for steps of dt hours."""
    from scipy.linalg import expm

    Ca, Cm = 2.0, 15.0            # kWh/K
    Ram, Rao, Rmo = 0.5, 8.0, 8.0  # K/kW
    Ac = np.array([[-(1 / Ram + 1 / Rao) / Ca, 1 / (Ram * Ca)],
                   [1 / (Ram * Cm), -(1 / Ram + 1 / Rmo) / Cm]])
    Bc = np.array([[3 / Ca], [0.0]])
    Ec = np.array([[1 / (Rao * Ca), 1 / Ca], [1 / (Rmo * Cm), 0.0]])
    n = 2
    M = np.zeros((n + 3, n + 3))
    M[:n, :n], M[:n, n:n + 1], M[:n, n + 1:] = Ac, Bc, Ec
    Z = expm(M * dt)
    return dict(A=Z[:n, :n], B=Z[:n, n:n + 1], E=Z[:n, n + 1:], C=np.array([[1.0, 0.0]]))


def scenarios(count, days=1.0, dt=0.5, horizon_hours=12.0, seed=2024):
    """COUNT closed-loop problems for quorvane.closed_loop, each with its own weather and price
    noise (seeded, so a run is reproducible)."""
    model = heat_pump_model(dt)
    N = round(horizon_hours / dt)
    steps = round(days * 24 / dt)
    total = steps + N - 1
    hours = np.arange(total) * dt
    hod = hours % 24
    base_price = 0.18 + 0.14 * ((hod >= 7) & (hod < 10)) + 0.20 * ((hod >= 17) & (hod < 21)) \
        - 0.08 * (hod < 5)
    t_out = -2 + 4 * np.sin(2 * np.pi * (hod - 9) / 24)
    sun = np.maximum(0, 1.5 * np.sin(np.pi * (hod - 8) / 9)) * ((hod >= 8) & (hod <= 17))
    occupied = (hod >= 7) & (hod < 22)
    y_min = 17 + 3 * occupied
    y_max = 24 - 2 * occupied
    rng = np.random.default_rng(seed)
    out = []
    for i in range(count):
        price = base_price * np.exp(0.1 * rng.normal(size=total))
        price = np.repeat(price[::round(1 / dt)], round(1 / dt))[:total]  # hourly prices
        forecast = np.vstack([t_out, sun])
        actual = np.vstack([t_out + np.cumsum(rng.normal(0, 0.25, size=total)),
                            sun * rng.uniform(0.3, 1.5)])
        out.append(dict(model=model, D=forecast, actual=actual[:, :steps], x0=[19.0, 19.0],
                        u_prev=0.0, steps=steps, horizon=N, u_min=0.0, u_max=3.0, du_min=-1.5,
                        du_max=1.5, y_min=y_min, y_max=y_max, u_cost=price * dt,
                        w_cost=8.0 * dt, info=i))
    return out


def summary(result):
    """What comes back from a worker: a few numbers, not the whole trajectory."""
    return dict(scenario=result.info, cost=result.cost, energy=result.input_cost,
                discomfort=result.violation_cost, failures=result.failures,
                iterations=int(result.iter.sum()), solve_time=result.solve_time)


def plot(rows, path):
    import matplotlib

    matplotlib.use("Agg")  # headless: no display needed
    import matplotlib.pyplot as plt

    cost = np.array([r["cost"] for r in rows])
    energy = np.array([r["energy"] for r in rows])
    discomfort = np.array([r["discomfort"] for r in rows])
    fig, ax = plt.subplots(1, 2, figsize=(10, 4))
    ax[0].hist(cost, bins=40, color="tab:blue", alpha=0.8)
    for q, style in ((0.5, "-"), (0.95, "--")):
        ax[0].axvline(np.quantile(cost, q), color="k", linestyle=style,
                      label=f"{int(q * 100)}th percentile {np.quantile(cost, q):.2f}")
    ax[0].set_xlabel("cost of one day (energy + discomfort)")
    ax[0].set_ylabel("scenarios")
    ax[0].legend()
    ax[1].scatter(energy, discomfort, s=4, alpha=0.5)
    ax[1].set_xlabel("energy cost")
    ax[1].set_ylabel("discomfort cost")
    fig.suptitle(f"Heat-pump MPC over {len(rows)} forecast scenarios")
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scenarios", type=int, default=1000)
    parser.add_argument("--days", type=float, default=1.0)
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--scheduler", help="address of a running Dask scheduler instead")
    parser.add_argument("--out", default="heat-pump-monte-carlo.png")
    args = parser.parse_args(argv)

    import quorvane
    from distributed import Client, LocalCluster

    problems = scenarios(args.scenarios, args.days)
    started = time.perf_counter()
    if args.scheduler:
        client, cluster = Client(args.scheduler), None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        workers = len(client.scheduler_info()["workers"])
        rows = quorvane.sweep(problems, client=client, function=quorvane.closed_loop,
                              transform=summary)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    wall = time.perf_counter() - started

    cost = np.array([r["cost"] for r in rows])
    steps = problems[0]["steps"]
    solves = len(rows) * steps
    print(f"{len(rows)} scenarios x {steps} steps = {solves} solves on {workers} workers in "
          f"{wall:.1f} s ({solves / wall:.0f} solves/s)")
    print(f"cost: mean {cost.mean():.3f}, std {cost.std():.3f}, 5% {np.quantile(cost, 0.05):.3f},"
          f" median {np.median(cost):.3f}, 95% {np.quantile(cost, 0.95):.3f}, "
          f"max {cost.max():.3f}")
    print(f"mean iterations per solve {sum(r['iterations'] for r in rows) / solves:.1f}; "
          f"steps without a plan: {sum(r['failures'] for r in rows)}")
    plot(rows, args.out)
    print(f"wrote {args.out}")
    return rows


if __name__ == "__main__":
    sys.exit(0 if main() else 1)
