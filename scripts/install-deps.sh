#!/usr/bin/env bash
# Installs what building and testing quorvane needs on Debian 12 (run as root, or with sudo).
# Idempotent: packages already present are left alone.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev
  libopenblas64-dev libopenblas64-serial-dev libblas64-dev liblapack64-dev libblis64-serial-dev
  libglpk-dev coinor-libclp-dev
  octave liboctave-dev gnuplot-nox
  fonts-freefont-otf ghostscript   # Octave's text renderer loads FreeSans.otf; print -dpng runs gs
  valgrind ca-certificates python3
  pybind11-dev python3-dev python3-numpy python3-scipy python3-pytest python3-dask
  python3-distributed python3-matplotlib python3-venv python3-setuptools python3-wheel
)
if [ "${1:-}" = "--all" ]; then
  # Extra tools of the full test run: the fuzzer and the Windows cross-build.
  packages+=(clang libclang-rt-14-dev g++-mingw-w64-x86-64 gfortran-mingw-w64-x86-64 wine wine64)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
