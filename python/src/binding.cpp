// binding.cpp: the Python extension quorvane._core over the plain C++ entry (gateway/quorvane.h).
// solve() takes the entry's 30 inputs as NumPy arrays or numbers, in any memory order and any real
// dtype, converts each to a column-major float64 block (copying only where it must), checks the
// same things the MEX gateway checks with the same messages (names, positions and lengths from the
// gateway's table of arguments, gateway/arguments.h), releases the GIL for the solve and hands
// back the nine results. Failures raise the exception classes of quorvane._errors.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "gateway/arguments.h"
#include "gateway/quorvane.h"
#include "platform/blas.h"

namespace py = pybind11;

namespace {

using quorvane::kArguments;
using quorvane::kInputs;

using FArray = py::array_t<double, py::array::f_style>;

// The exception classes, looked up once from quorvane._errors.
// Held for the life of the process (never destroyed after the interpreter has gone).
py::object& badInputError() {
  static auto* e = new py::object();
  return *e;
}
py::object& outOfMemoryError() {
  static auto* e = new py::object();
  return *e;
}

[[noreturn]] void raise(const py::object& cls, const std::string& message) {
  PyErr_SetString(cls.ptr(), message.c_str());
  throw py::error_already_set();
}

[[noreturn]] void badInput(const std::string& message) { raise(badInputError(), message); }

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  return text;
}

// One input as a column-major float64 array of at most two dimensions. Booleans and integers are
// converted exactly as float64 holds them; complex, object and text arrays are refused, as the MEX
// refuses anything but real double arrays.
FArray asColumnMajor(const py::handle& h, int i) {
  py::array a = py::array::ensure(h);
  const char* name = kArguments[i].name;
  if (!a) badInput(format("input %d (%s) must be a real, full double array", i + 1, name));
  const char kind = a.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
    badInput(format("input %d (%s) must be a real, full double array", i + 1, name));
  if (a.ndim() > 2)
    badInput(format("input %d (%s) must have at most two dimensions; it has %d", i + 1, name,
                    static_cast<int>(a.ndim())));
  return FArray::ensure(a);  // no copy when it already is column-major float64
}

// Rows and columns of an input as MATLAB would see it: a 0-d array is 1 x 1 and a 1-d array of
// n entries is an n x 1 column.
std::uint64_t rowsOf(const FArray& a) {
  return a.ndim() == 0 ? 1 : static_cast<std::uint64_t>(a.shape(0));
}
std::uint64_t colsOf(const FArray& a) {
  return a.ndim() < 2 ? 1 : static_cast<std::uint64_t>(a.shape(1));
}

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Timer {
  double start = 0.0, seconds = 0.0;
};
void stopTimer(void* p) noexcept {
  auto* t = static_cast<Timer*>(p);
  t->seconds = threadSeconds() - t->start;
}

// Everything one call needs, converted and checked, with the nine results allocated.
struct Call {
  FArray arg[kInputs];
  quorvane::Dims d{};
  quorvane::Inputs in{};
  py::array_t<double> x, y, z, s;
  double tau = 0, kappa = 0, iter = 0, status = 0;
  quorvane::Results out{};
};

void prepare(Call& c, const py::args& args) {
  if (args.size() != kInputs)
    raise(badInputError(), format("quorvane takes %d inputs; %d given", kInputs,
                                  static_cast<int>(args.size())));
  for (int i = 0; i < kInputs; ++i) {
    c.arg[i] = asColumnMajor(args[i], i);
    const char* name = kArguments[i].name;
    if (kArguments[i].extent == quorvane::Extent::scalar && c.arg[i].size() != 1)
      badInput(c.arg[i].size() == 0
                   ? format("input %d (%s) must be a scalar; it is empty", i + 1, name)
                   : format("input %d (%s) must be a scalar; it has %lld elements", i + 1, name,
                            static_cast<long long>(c.arg[i].size())));
  }
  const auto scalar = [&c](int i) { return c.arg[i].data()[0]; };

  const int iN = quorvane::kArgN, iMax = quorvane::kArgMaxIter;
  const double nValue = scalar(iN);
  if (!std::isfinite(nValue) || nValue < 0.0)
    badInput(format("input %d (N) must be a finite, non-negative horizon; it is %g", iN + 1,
                    nValue));
  if (nValue >= 9.2e18) badInput(format("input %d (N) is too large", iN + 1));
  const double mValue = scalar(iMax);
  if (!(mValue > -2147483649.0 && mValue < 2147483648.0))
    badInput(format("input %d (maxIter) must be a number in the signed 32-bit range; it is %g",
                    iMax + 1, mValue));
  const auto maxIter = static_cast<std::int32_t>(mValue);  // truncation toward zero
  if (maxIter < 0)
    badInput(format("input %d (maxIter) must not be negative; it is %g", iMax + 1, mValue));

  char text[400];
  if (quorvane::makeDims(c.d, rowsOf(c.arg[0]), colsOf(c.arg[1]), colsOf(c.arg[2]),
                         rowsOf(c.arg[3]), static_cast<std::uint64_t>(nValue), text,
                         sizeof text) != quorvane::Outcome::ok)
    badInput(text);
  const quorvane::Dims& d = c.d;
  const std::uint64_t nx = d.nx, nu = d.nu, nd = d.nd, ny = d.ny, N = d.N;
  for (int i = 0; i < kInputs; ++i) {
    const std::uint64_t need = quorvane::elements(kArguments[i].extent, d);
    const auto have = static_cast<std::uint64_t>(c.arg[i].size());
    if (have < need)
      badInput(format("input %d (%s) must hold at least %llu doubles for nx=%llu nu=%llu nd=%llu "
                      "ny=%llu N=%llu; it holds %llu",
                      i + 1, kArguments[i].name, static_cast<unsigned long long>(need),
                      static_cast<unsigned long long>(nx), static_cast<unsigned long long>(nu),
                      static_cast<unsigned long long>(nd), static_cast<unsigned long long>(ny),
                      static_cast<unsigned long long>(N), static_cast<unsigned long long>(have)));
  }

  quorvane::Inputs& in = c.in;
  for (int i = 0; i < kInputs; ++i) {
    const quorvane::Argument& a = kArguments[i];
    if (a.array != nullptr) in.*a.array = c.arg[i].data();
    if (a.scalar != nullptr) in.*a.scalar = c.arg[i].data()[0];
  }
  in.maxIter = maxIter;

  c.x = py::array_t<double>(static_cast<py::ssize_t>(d.nVar));
  c.y = py::array_t<double>(static_cast<py::ssize_t>(d.nEq));
  c.z = py::array_t<double>(static_cast<py::ssize_t>(d.nIneq));
  c.s = py::array_t<double>(static_cast<py::ssize_t>(d.nIneq));
  c.out = quorvane::Results{c.x.mutable_data(), c.y.mutable_data(), c.z.mutable_data(),
                            c.s.mutable_data(), &c.tau,  &c.kappa, &c.iter, &c.status};
}

void fail(quorvane::Outcome o, const char* text) {
  raise(o == quorvane::Outcome::outOfMemory ? outOfMemoryError() : badInputError(), text);
}

// The raw call: a tuple (x, y, z, s, tau, kappa, iter, status, time) that quorvane.solve wraps.
py::tuple solve(const py::args& args) {
  Call c;
  prepare(c, args);
  char text[400] = {0};
  Timer t;
  quorvane::Outcome o;
  {
    py::gil_scoped_release unlocked;
    t.start = threadSeconds();
    o = quorvane::solve(c.d, c.in, c.out, text, sizeof text, stopTimer, &t);
  }
  if (o != quorvane::Outcome::ok) fail(o, text);
  return py::make_tuple(c.x, c.y, c.z, c.s, c.tau, c.kappa, static_cast<long long>(c.iter),
                        static_cast<long long>(c.status), t.seconds);
}

// For the binding's benchmark: the same inputs converted once, then `repeats` solves through the
// plain entry in C++, no Python in between. Returns the wall seconds of each solve.
py::list solvePlain(const py::args& args, int repeats) {
  Call c;
  prepare(c, args);
  py::list seconds;
  char text[400] = {0};
  for (int r = 0; r < repeats; ++r) {
    timespec a{}, b{};
    clock_gettime(CLOCK_MONOTONIC, &a);
    const quorvane::Outcome o = quorvane::solve(c.d, c.in, c.out, text, sizeof text);
    clock_gettime(CLOCK_MONOTONIC, &b);
    if (o != quorvane::Outcome::ok) fail(o, text);
    seconds.append(static_cast<double>(b.tv_sec - a.tv_sec) +
                   1e-9 * static_cast<double>(b.tv_nsec - a.tv_nsec));
  }
  return seconds;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "quorvane's plain entry; use quorvane.solve and quorvane.mpc";
  py::module_ errors = py::module_::import("quorvane._errors");
  badInputError() = errors.attr("BadInputError");
  outOfMemoryError() = errors.attr("OutOfMemoryError");
  m.def("solve", &solve, "The raw call over the 30 inputs; see quorvane.solve.");
  m.def("solve_plain", &solvePlain, py::arg("repeats") = 1,
        "Benchmark helper: REPEATS solves of the converted inputs through the plain entry.");
  // The width of the BLAS integers this build passes, which the BLAS it binds to must share.
  m.attr("blas") = QV_PYTHON_BLAS;
  m.attr("blas_integer_bits") = static_cast<int>(8 * sizeof(quorvane::blasint));
  m.def("workspace_bytes", [](std::uint64_t nx, std::uint64_t nu, std::uint64_t nd,
                              std::uint64_t ny, std::uint64_t N) {
    quorvane::Dims d{};
    char text[400];
    if (quorvane::makeDims(d, nx, nu, nd, ny, N, text, sizeof text) != quorvane::Outcome::ok)
      badInput(text);
    return quorvane::workspaceBytes(d);
  });
}
