#!/usr/bin/env bash
# check-install.sh WORK_DIR: installs the package the way the README says, into a fresh virtual
# environment under WORK_DIR (it sees Debian's NumPy, SciPy and Dask through
# --system-site-packages), with pip forbidden to reach any index, and runs the HiGHS and BLAS
# tests against the installed copy from outside the source tree.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mkdir -p "${1:?usage: check-install.sh WORK_DIR}" && cd "$1" && pwd)
python=${QV_PYTHON:-/usr/bin/python3}
rm -rf "$work/venv"
"$python" -m venv --system-site-packages "$work/venv"
# The one documented command (offline: --no-index, and no build isolation).
(cd "$work" && PIP_NO_INDEX=1 "$work/venv/bin/pip" install --quiet --no-build-isolation \
   --no-index "$here")
rm -rf "$here/build" "$here"/*.egg-info
cd "$work"
where=$("$work/venv/bin/python" -c 'import quorvane; print(quorvane.__file__)')
case $where in
  "$work/venv/"*) echo "installed: $where" ;;
  *) echo "FAIL quorvane imported from $where, not from the virtual environment"; exit 1 ;;
esac
"$work/venv/bin/python" -m pytest -c "$here/pytest.ini" --rootdir "$here" -q \
  "$here/tests/test_against_highs.py" "$here/tests/test_blas_bindings.py"
