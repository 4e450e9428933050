"""Solves in parallel give the serial results bit for bit: threads (the solve releases the GIL),
the local process pool of sweep(), and a Dask LocalCluster of worker processes."""

import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import quorvane
from conftest import random_instance

SHAPES = [(4, 2, 1, 2, 24), (10, 3, 2, 4, 48), (2, 1, 1, 1, 96), (30, 10, 5, 10, 12)]


def problems(count):
    return [random_instance(100 + i, *SHAPES[i % len(SHAPES)]) for i in range(count)]


def same(a, b):
    return (np.array_equal(a.iterate.x, b.iterate.x) and np.array_equal(a.iterate.z, b.iterate.z)
            and a.iter == b.iter and a.status == b.status)


def test_threads_give_the_serial_results():
    ps = problems(16)
    serial = [quorvane.mpc(**p) for p in ps]
    assert all(s.status == 1 for s in serial)
    start = threading.Barrier(4)

    def run(i):
        if i < 4:
            start.wait()  # the first four solves surely overlap
        return quorvane.mpc(**ps[i % len(ps)])

    for _ in range(3):
        with ThreadPoolExecutor(4) as pool:
            threaded = list(pool.map(run, range(2 * len(ps))))
        assert all(same(t, serial[i % len(ps)]) for i, t in enumerate(threaded))


def scenario(i, steps=12, horizon=16):
    rng = np.random.default_rng(i)
    price = 1 + 0.5 * np.sin(np.arange(steps + horizon - 1) / 3) + 0.1 * rng.normal(
        size=steps + horizon - 1)
    return dict(model=dict(A=[[0.9, 0.05], [0.02, 0.97]], B=[[0.4], [0.0]],
                           E=[[0.08, 0.2], [0.03, 0.0]], C=[[1.0, 0.0]]),
                D=rng.normal(size=(2, steps + horizon - 1)), x0=[20.0, 20.0], u_prev=0.0,
                steps=steps, horizon=horizon, u_min=0, u_max=3, du_min=-1.5, du_max=1.5,
                y_min=19.5, y_max=21.5, u_cost=price, w_cost=10.0, info=i)


def test_sweep_pool_and_local_cluster_equal_serial():
    distributed = pytest.importorskip("distributed")
    ps = problems(24)
    loops = [scenario(i) for i in range(6)]
    serial = quorvane.sweep(ps, workers=1)
    serial_loops = quorvane.sweep(loops, function=quorvane.closed_loop, workers=1)
    assert [s.info for s in serial_loops] == list(range(6))

    pooled = quorvane.sweep(ps, workers=2, chunk_size=5)
    assert all(same(a, b) for a, b in zip(pooled, serial)) and len(pooled) == len(serial)

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        remote = quorvane.sweep(ps, client=client, chunk_size=3)
        assert len(remote) == len(serial) and all(same(a, b) for a, b in zip(remote, serial))
        cost = quorvane.sweep(loops, client=client, function=quorvane.closed_loop,
                              chunk_size=1, transform=lambda r: (r.info, r.cost, r.u))
    assert [c[0] for c in cost] == list(range(6))  # in order
    for (info, c, u), s in zip(cost, serial_loops):
        assert c == s.cost and np.array_equal(u, s.u)


def test_closed_loop_follows_the_plant():
    s = scenario(3)
    actual = s["D"][:, :s["steps"]] + 0.3  # the weather departs from the forecast
    r = quorvane.closed_loop(**s, actual=actual)
    assert r.failures == 0 and (r.status == 1).all()
    A, B, E = (np.asarray(s["model"][k]) for k in "ABE")
    for t in range(s["steps"]):
        np.testing.assert_allclose(r.x[:, t + 1], A @ r.x[:, t] + B @ r.u[:, t] + E @ actual[:, t])
    # A plant of the caller's own gets the state, the input and the step.
    seen = []
    quorvane.closed_loop(**s, plant=lambda x, u, t: seen.append(t) or A @ x + B @ u)
    assert seen == list(range(s["steps"]))
    # The first step applies the first input of a fresh plan over the first window.
    first = quorvane.mpc(s["model"], s["D"][:, :16], s["x0"], 0.0, u_min=0, u_max=3, du_min=-1.5,
                         du_max=1.5, y_min=19.5, y_max=21.5, u_cost=s["u_cost"][:16], w_cost=10.0)
    assert r.u[0, 0] == first.u[0, 0]
    assert r.cost == pytest.approx(float(s["u_cost"][:12] @ r.u[0]) + 10 * r.violation.sum())
    # Warm starts save iterations over cold starts of the same loop.
    r = quorvane.closed_loop(**s)
    cold = quorvane.closed_loop(**s, warm=False)
    assert r.iter.sum() < cold.iter.sum()


def test_monte_carlo_example_runs_on_a_local_cluster(tmp_path):
    pytest.importorskip("distributed")
    pytest.importorskip("matplotlib")
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "examples"))
    import monte_carlo_heat_pump as example

    png = tmp_path / "mc.png"
    rows = example.main(["--scenarios", "6", "--workers", "2", "--out", str(png)])
    assert png.stat().st_size > 10000
    serial = quorvane.sweep(example.scenarios(6), function=quorvane.closed_loop, workers=1,
                            transform=example.summary)
    drop = lambda rs: [{k: v for k, v in r.items() if k != "solve_time"} for r in rs]  # noqa
    assert drop(rows) == drop(serial)


def test_progress_bar_on_request(capsys):
    ps = problems(4)
    quorvane.sweep(ps, workers=1, progress=True, chunk_size=1)
    err = capsys.readouterr().err
    assert "quorvane.sweep [" in err and "4/4" in err and err.endswith("\n")
    quorvane.sweep(ps, workers=1, progress=False)
    assert capsys.readouterr().err == ""
