#!/usr/bin/env bash
# run-tests.sh BUILD_DIR: the pytest suite of the Python package, against the package the CMake
# build assembled in BUILD_DIR/python (Debian's /usr/bin/python3, python3-pytest, python3-scipy,
# python3-distributed).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run-tests.sh BUILD_DIR}" && pwd)
python=${QV_PYTHON:-/usr/bin/python3}
if [[ ! -f $build/python/quorvane/__init__.py ]] || ! ls "$build"/python/quorvane/_core.*.so >/dev/null 2>&1; then
  echo "run-tests.sh: no Python package in $build/python; build first (cmake --build $build)" >&2
  exit 2
fi
# Run from the build's package folder, so that `import quorvane` finds the built package and not
# the sources in python/quorvane.
cd "$build/python"
exec "$python" -m pytest -c "$here/pytest.ini" --rootdir "$here" -q "$here/tests" "${@:2}"
