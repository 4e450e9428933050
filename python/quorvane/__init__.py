"""quorvane: the LP of economic model-predictive control, solved in one call.

    solve(...)        the raw call over the 30 inputs of the plain entry
    mpc(...)          lays out, solves and unpacks one economic MPC problem
    closed_loop(...)  one scenario's whole closed loop (plant step, shift, warm start)
    sweep(...)        many independent problems or closed loops, on a local pool or a Dask cluster
"""

import os as _os
import sys as _sys

# The extension calls the BLAS it was linked with (64-bit integers in the default build), and
# NumPy has already put a BLAS with 32-bit integers under the very same symbol names into the
# process. Loaded with RTLD_DEEPBIND, the extension and its BLAS resolve those names in their own
# libraries first, even when some module made NumPy's BLAS global.
_flags = _sys.getdlopenflags()
_sys.setdlopenflags(_flags | _os.RTLD_DEEPBIND)
try:
    from . import _core  # noqa: F401
finally:
    _sys.setdlopenflags(_flags)

from ._errors import BadInputError, OutOfMemoryError, QuorvaneError  # noqa: E402
from ._mpc import CrossedBandWarning, Dims, Iterate, MemoryWarning, memory, MpcResult, ShadowPrices, mpc, status_word  # noqa: E402
from ._raw import RawResult, solve  # noqa: E402
from ._sweep import ClosedLoopResult, closed_loop, sweep  # noqa: E402

__all__ = ["solve", "RawResult", "mpc", "MpcResult", "ShadowPrices", "Iterate", "Dims",
           "status_word", "CrossedBandWarning", "MemoryWarning", "memory", "closed_loop", "ClosedLoopResult", "sweep", "QuorvaneError", "BadInputError", "OutOfMemoryError"]
