"""Builds the extension quorvane._core with the project's CMake build (target quorvane_python)
and packages it with the Python modules. Downloads nothing: it needs cmake, a C++17 compiler,
pybind11-dev, python3-dev, python3-numpy and the BLAS of scripts/install-deps.sh.

    pip install --no-build-isolation --no-index ./python
"""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        try:
            import numpy  # noqa: F401
        except ImportError:
            raise RuntimeError(
                f"NumPy is not available to {sys.executable}: build with Debian's /usr/bin/python3 "
                "(python3-numpy), e.g. in a virtual environment made with "
                "/usr/bin/python3 -m venv --system-site-packages") from None
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        os.makedirs(build, exist_ok=True)
        config = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                  "-DQV_BUILD_TESTS=OFF", "-DQV_BUILD_BENCH=OFF", f"-DQV_PYTHON={sys.executable}"]
        blas = os.environ.get("QV_BLAS")
        if blas:
            config.append(f"-DQV_BLAS={blas}")
        subprocess.run(config, check=True)
        subprocess.run(["cmake", "--build", build, "--target", "quorvane_python",
                        "-j", str(os.cpu_count() or 2)], check=True)
        built = glob.glob(os.path.join(build, "python", "quorvane", "_core.*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made no single extension: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    name="quorvane",
    version="0.1.0",
    description="The LP of economic model-predictive control, solved in one call",
    packages=["quorvane"],
    ext_modules=[Extension("quorvane._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    install_requires=["numpy"],
    extras_require={"dask": ["dask", "distributed"]},
    zip_safe=False,
)
