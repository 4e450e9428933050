"""Inside Python, every BLAS and LAPACK call of the extension binds to the library it was linked
with, of its own integer width, although NumPy has loaded a BLAS of the other width under the
same symbol names; also when that BLAS was made global before quorvane was imported."""

import ctypes
import os
import re
import subprocess
import sys

import pytest

import quorvane



def imported_blas_symbols(path):
    """The BLAS/LAPACK routines (Fortran names: d..._) the extension imports."""
    out = subprocess.run(["readelf", "--dyn-syms", "-W", path], capture_output=True, text=True,
                         check=True).stdout
    names = set()
    for line in out.splitlines():
        f = line.split()
        if len(f) >= 8 and f[6] == "UND" and re.fullmatch(r"d[a-z0-9]+_", f[7].split("@")[0]):
            names.add(f[7].split("@")[0])
    return sorted(names)


SYMBOLS = imported_blas_symbols(os.path.realpath(quorvane._core.__file__))

PROBE = """
import os, sys
if sys.argv[1] == 'global':
    sys.setdlopenflags(os.RTLD_NOW | os.RTLD_GLOBAL)
import numpy as np
a = np.random.default_rng(0).random((60, 60))
np.linalg.cholesky(a.T @ a + np.eye(60))  # NumPy's own dgemm and dpotrf
sys.path.insert(0, sys.argv[2])
import quorvane
from conftest import random_instance
assert quorvane.mpc(**random_instance(1, 4, 2, 1, 2, 12)).status == 1
"""


def integer_bits(path):
    """32 or 64: the width of the integers the ddot_ that PATH provides reads. n = 3 - 2^32
    passed as a 64-bit integer is 3 to a 32-bit-integer BLAS and negative (an empty sum) to a
    64-bit one."""
    lib = ctypes.CDLL(path, mode=os.RTLD_LOCAL)
    ddot = lib.ddot_
    ddot.restype = ctypes.c_double
    n, inc = ctypes.c_int64(3 - 2 ** 32), ctypes.c_int64(1)
    x = (ctypes.c_double * 3)(1.0, 1.0, 1.0)
    return 32 if ddot(ctypes.byref(n), x, ctypes.byref(inc), x, ctypes.byref(inc)) == 3.0 else 64


def bindings(log):
    """(from file, to file, symbol) for every BLAS/LAPACK symbol binding in the loader's log."""
    pattern = re.compile(r"binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `(\w+)'")
    out = []
    for line in log.splitlines():
        m = pattern.search(line)
        if m and (m.group(3) in SYMBOLS or m.group(3).startswith("cblas_")):
            out.append((os.path.realpath(m.group(1)), os.path.realpath(m.group(2)), m.group(3)))
    return out


@pytest.mark.parametrize("mode", ["local", "global"])
def test_every_blas_call_binds_to_a_library_of_our_width(mode, tmp_path):
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, LD_DEBUG="bindings", LD_DEBUG_OUTPUT=str(tmp_path / "ld"),
               PYTHONPATH=os.pathsep.join(sys.path))
    subprocess.run([sys.executable, "-c", PROBE, mode, here], env=env, check=True, timeout=120)
    log = "".join(p.read_text() for p in tmp_path.glob("ld.*"))
    found = bindings(log)
    core = os.path.realpath(quorvane._core.__file__)
    ours = {s: to for frm, to, s in found if frm == core}
    assert "dgemm_" in SYMBOLS and "dpotrf_" in SYMBOLS, SYMBOLS
    assert sorted(ours) == SYMBOLS, f"calls of the extension seen: {sorted(ours)}"
    # What the extension's BLAS libraries call in turn (e.g. LAPACK's dgemm_) stays among them.
    libraries = set(ours.values())
    for frm, to, s in found:
        if frm in libraries:
            libraries.add(to)
    width = quorvane._core.blas_integer_bits
    report = []
    for s in SYMBOLS:
        report.append(f"{s} -> {ours[s]}")
    for lib in sorted(libraries):
        try:
            bits = integer_bits(lib)
        except AttributeError:  # a LAPACK without ddot_: its BLAS calls are in the set too
            continue
        assert bits == width, f"{lib} reads {bits}-bit integers, the extension passes {width}"
    # NumPy's own calls went to a BLAS of the other width (in the default build), so the test
    # above did tell the two apart.
    numpy_targets = {to for frm, to, s in found if "numpy" in frm}
    assert numpy_targets, "no BLAS call of NumPy seen"
    if width == 64:
        assert all(integer_bits(t) == 32 for t in numpy_targets)
        assert not numpy_targets & libraries
    print("\n".join(report))
