"""mpc() against the MATLAB front end itself: the same instances through quorvaneMpc in GNU
Octave (the Octave build of the plug-in, build/octave/quorvane.mex) give the same outcome,
plan, objective, shadow prices, warm-start decision and iterations."""

import os
import shutil
import subprocess

import numpy as np
import pytest

import quorvane
from conftest import random_instance, without_bounds

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OCTAVE = shutil.which("octave-cli")


def mex_folder():
    """The folder of the Octave build's quorvane.mex next to this package's build."""
    here = os.path.dirname(os.path.abspath(quorvane.__file__))
    for d in (os.path.join(os.path.dirname(os.path.dirname(here)), "octave"),
              os.path.join(ROOT, "build", "octave")):
        if os.path.exists(os.path.join(d, "quorvane.mex")):
            return d
    return None


def octave_value(a):
    a = np.asarray(a, dtype=float)
    if a.ndim < 2:
        a = a.reshape(-1, 1) if a.ndim == 1 else a.reshape(1, 1)
    fmt = lambda v: "Inf" if v == np.inf else "-Inf" if v == -np.inf else repr(float(v))  # noqa
    return "[" + ";".join(" ".join(fmt(v) for v in row) for row in a) + "]" if a.size else \
        f"zeros({a.shape[0]}, {a.shape[1]})"


MATLAB_NAMES = dict(u_min="uMin", u_max="uMax", du_min="duMin", du_max="duMax", y_min="yMin",
                    y_max="yMax", u_cost="uCost", w_cost="wCost")


def octave_call(p, index):
    m = p["model"]
    opts = ", ".join(f"'{MATLAB_NAMES[k]}', {octave_value(v)}" for k, v in p.items()
                     if k in MATLAB_NAMES)
    model = ", ".join(f"'{k}', {octave_value(m[k])}" for k in "ABEC")
    return (f"s{index} = quorvaneMpc(struct({model}), {octave_value(p['D'])}, "
            f"{octave_value(p['x0'])}, {octave_value(p['u_prev'])}, {opts});")


def report(name):
    """Octave statements printing what is compared, one 'key value...' line each."""
    fields = ["u", "objective", "iter", "status", "warmStarted", "lambda.dynamics", "lambda.uMin",
              "lambda.uMax", "lambda.duMin", "lambda.duMax", "lambda.yMin", "lambda.yMax",
              "start.z", "start.s", "start.kappa"]
    lines = [f"printf('{name} statusText %s\\n', {name}.statusText);"]
    for f in fields:
        lines.append(f"printf('{name} {f}'); printf(' %.17g', double({name}.{f}(:))); "
                     "printf('\\n');")
    return "\n".join(lines)


def python_fields(sol):
    sp = sol.shadow_prices
    return {"u": sol.u, "objective": sol.objective, "iter": sol.iter, "status": sol.status,
            "warmStarted": float(sol.warm_started), "lambda.dynamics": sp.dynamics,
            "lambda.uMin": sp.u_min, "lambda.uMax": sp.u_max, "lambda.duMin": sp.du_min,
            "lambda.duMax": sp.du_max, "lambda.yMin": sp.y_min, "lambda.yMax": sp.y_max,
            "start.z": sol.start.z, "start.s": sol.start.s, "start.kappa": sol.start.kappa}


@pytest.mark.skipif(OCTAVE is None, reason="GNU Octave (octave-cli) is not installed")
def test_mpc_gives_what_quorvane_mpc_gives_in_octave(tmp_path):
    mex = mex_folder()
    if mex is None:
        pytest.skip("no Octave build of the plug-in (build/octave/quorvane.mex)")
    base = random_instance(51, 4, 2, 1, 2, 12)
    absent = {k: v for k, v in without_bounds(random_instance(52, 3, 2, 2, 1, 10), 52).items()
              if k not in ("du_min", "du_max")}  # also the default of the rate bounds
    crossed = dict(random_instance(53, 3, 1, 1, 1, 8))
    crossed["u_min"] = crossed["u_min"].copy()
    crossed["u_min"][0, 2] = crossed["u_max"][0, 2] + 1
    # Data far from order 1: the cold start is built in their units (powers of two).
    scaled = dict(random_instance(54, 3, 2, 1, 2, 10))
    scaled["u_cost"] = np.asarray(scaled["u_cost"]) * 2.0 ** 40
    scaled["w_cost"] = np.asarray(scaled["w_cost"]) * 2.0 ** 40
    scaled["u_max"] = np.asarray(scaled["u_max"]) * 1e9
    cases = [base, absent, crossed, scaled]

    script = [f"addpath('{ROOT}/matlab'); addpath('{mex}');", "warning('off', 'all');"]
    for i, p in enumerate(cases):
        script += [octave_call(p, i), report(f"s{i}")]
    # The next step of a closed loop, warm-started from the first solve.
    step = dict(base, x0=np.asarray(base["x0"]) * 0.9)
    script += [octave_call(step, 9)[:-2] + ", 'warmStart', s0);", report("s9")]
    (tmp_path / "run.m").write_text("\n".join(script) + "\nexit(0);\n")
    out = subprocess.run([OCTAVE, "--no-gui", "--norc", "--quiet", str(tmp_path / "run.m")],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    got = {}
    for line in out.stdout.splitlines():
        name, key, *values = line.split(" ")
        got.setdefault(name, {})[key] = values

    first = quorvane.mpc(**base)
    solutions = {"s0": first, "s1": quorvane.mpc(**absent), "s2": quorvane.mpc(**crossed),
                 "s3": quorvane.mpc(**scaled),
                 "s9": quorvane.mpc(**step, warm_start=first)}
    assert solutions["s2"].status_text == "infeasible" and solutions["s9"].warm_started
    assert solutions["s3"].start.kappa > 1 and (solutions["s3"].start.z > 1).all()
    for name, sol in solutions.items():
        theirs = got[name]
        assert theirs["statusText"] == sol.status_text.split(" "), name
        for key, mine in python_fields(sol).items():
            ref = np.array([float(v) for v in theirs[key]])
            mine = np.asarray(mine, dtype=float).reshape(-1, order="F")
            if key in ("iter", "status", "warmStarted"):
                assert mine.tolist() == ref.tolist(), (name, key)
            else:
                np.testing.assert_allclose(mine, ref, rtol=1e-7, atol=1e-7, err_msg=f"{name} {key}")
