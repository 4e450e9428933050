// mexFunction: the plug-in's only exported symbol. Checks the 30 inputs, creates the nine results,
// calls the plain entry and hands back the results the caller asked for. Every failure is turned
// into one error report, raised from this outermost frame after everything has been released (the
// host's error function need not unwind C++ frames).
#include <cmath>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <new>

#include "platform/fpState.h"
#include "platform/mex.h"
#include "platform/processClock.h"
#include "quorvane.h"

#if defined(QV_STATIC_LIBSTDCXX) && defined(__GLIBCXX__)
namespace __gnu_cxx {
void __freeres() noexcept;
}
#endif

namespace {

// The clock readings at the start and at the end of the most recent call.
std::int64_t t_s = 0;
std::int64_t t_e = 0;

constexpr int kInputs = 30;
constexpr int kResults = 9;

const char* const kNames[kInputs] = {
    "A",     "B",     "E",     "C",       "D",         "x0",      "uPrev", "uMin",
    "uMax",  "duMin", "duMax", "yMin",    "yMax",      "uCost",   "wCost", "N",
    "xInit", "yInit", "zInit", "sInit",   "tauInit",   "kappaInit", "maxIter", "tolEq",
    "tolIneq", "tolDual", "tolHom", "tolGap", "tolTau", "eta"};

struct Failure {
  const char* id = "quorvane:badInput";
  char message[512] = {0};
};

bool bad(Failure& f, const char* id, const char* text) noexcept {
  f.id = id;
  std::snprintf(f.message, sizeof f.message, "%s", text);
  return false;
}

struct Context {
  double* time;
};

void stopClock(void* p) noexcept {
  t_e = quorvane::readClock();
  *static_cast<Context*>(p)->time =
      static_cast<double>(t_e - t_s) / quorvane::clockTicksPerSecond();
}

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Failure& f) {
  t_s = quorvane::readClock();
  char text[400];

  if (nrhs != kInputs) {
    std::snprintf(text, sizeof text, "quorvane takes 30 inputs; %d given", nrhs);
    return bad(f, "quorvane:nargin", text);
  }
  if (nlhs > kResults) {
    std::snprintf(text, sizeof text, "quorvane returns at most 9 results; %d requested", nlhs);
    return bad(f, "quorvane:nargout", text);
  }
  for (int i = 0; i < kInputs; ++i) {
    const mxArray* a = prhs[i];
    if (a == nullptr || !mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) {
      std::snprintf(text, sizeof text, "input %d (%s) must be a real, full double array", i + 1,
                    kNames[i]);
      return bad(f, "quorvane:badInput", text);
    }
  }
  for (int i : {15, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29})
    if (mxGetNumberOfElements(prhs[i]) < 1) {
      std::snprintf(text, sizeof text, "input %d (%s) must be a scalar; it is empty", i + 1,
                    kNames[i]);
      return bad(f, "quorvane:badInput", text);
    }

  const double nValue = mxGetPr(prhs[15])[0];
  if (!std::isfinite(nValue) || nValue < 0.0) {
    std::snprintf(text, sizeof text, "input 16 (N) must be a finite, non-negative horizon; it is %g",
                  nValue);
    return bad(f, "quorvane:badInput", text);
  }
  if (nValue >= 9.2e18) return bad(f, "quorvane:badInput", "input 16 (N) is too large");
  const double mValue = mxGetPr(prhs[22])[0];
  if (!(mValue > -2147483649.0 && mValue < 2147483648.0)) {
    std::snprintf(text, sizeof text,
                  "input 23 (maxIter) must be a number in the signed 32-bit range; it is %g",
                  mValue);
    return bad(f, "quorvane:badInput", text);
  }
  const auto maxIter = static_cast<std::int32_t>(mValue);  // truncation toward zero
  if (maxIter < 0) {
    std::snprintf(text, sizeof text, "input 23 (maxIter) must not be negative; it is %g", mValue);
    return bad(f, "quorvane:badInput", text);
  }

  quorvane::Dims d{};
  if (quorvane::makeDims(d, mxGetM(prhs[0]), mxGetN(prhs[1]), mxGetN(prhs[2]), mxGetM(prhs[3]),
                         static_cast<std::uint64_t>(nValue), text,
                         sizeof text) != quorvane::Outcome::ok)
    return bad(f, "quorvane:badInput", text);

  const std::uint64_t nx = d.nx, nu = d.nu, nd = d.nd, ny = d.ny, N = d.N;
  const std::uint64_t need[kInputs] = {nx * nx, nx * nu, nx * nd, ny * nx, nd * N, nx, nu,
                                       nu * N,  nu * N,  nu * N,  nu * N,  ny * N, ny * N,
                                       nu * N,  ny * N,  1,       d.nVar,  d.nEq,  d.nIneq,
                                       d.nIneq, 1,       1,       1,       1,      1,
                                       1,       1,       1,       1,       1};
  for (int i = 0; i < kInputs; ++i) {
    const std::uint64_t have = mxGetNumberOfElements(prhs[i]);
    if (have < need[i]) {
      std::snprintf(text, sizeof text,
                    "input %d (%s) must hold at least %llu doubles for nx=%llu nu=%llu nd=%llu "
                    "ny=%llu N=%llu; it holds %llu",
                    i + 1, kNames[i], static_cast<unsigned long long>(need[i]),
                    static_cast<unsigned long long>(nx), static_cast<unsigned long long>(nu),
                    static_cast<unsigned long long>(nd), static_cast<unsigned long long>(ny),
                    static_cast<unsigned long long>(N), static_cast<unsigned long long>(have));
      return bad(f, "quorvane:badInput", text);
    }
  }

  const double* p[kInputs];
  for (int i = 0; i < kInputs; ++i) p[i] = mxGetPr(prhs[i]);
  quorvane::Inputs in{};
  in.A = p[0];
  in.B = p[1];
  in.E = p[2];
  in.C = p[3];
  in.D = p[4];
  in.x0 = p[5];
  in.uPrev = p[6];
  in.uMin = p[7];
  in.uMax = p[8];
  in.duMin = p[9];
  in.duMax = p[10];
  in.yMin = p[11];
  in.yMax = p[12];
  in.uCost = p[13];
  in.wCost = p[14];
  in.xInit = p[16];
  in.yInit = p[17];
  in.zInit = p[18];
  in.sInit = p[19];
  in.tauInit = p[20][0];
  in.kappaInit = p[21][0];
  in.maxIter = maxIter;
  in.tolEq = p[23][0];
  in.tolIneq = p[24][0];
  in.tolDual = p[25][0];
  in.tolHom = p[26][0];
  in.tolGap = p[27][0];
  in.tolTau = p[28][0];
  in.eta = p[29][0];

  // The nine results, created before any workspace; released again on every failure.
  const mwSize rows[kResults] = {static_cast<mwSize>(d.nVar), static_cast<mwSize>(d.nEq),
                                 static_cast<mwSize>(d.nIneq), static_cast<mwSize>(d.nIneq),
                                 1, 1, 1, 1, 1};
  struct Owned {
    mxArray* a[kResults] = {nullptr};
    void release() noexcept {
      for (mxArray*& r : a)
        if (r != nullptr) {
          mxDestroyArray(r);
          r = nullptr;
        }
    }
    ~Owned() { release(); }
  } owned;
  mxArray** res = owned.a;
  const auto releaseAll = [&owned]() { owned.release(); };
  for (int i = 0; i < kResults; ++i) {
    res[i] = mxCreateDoubleMatrix(rows[i], 1, mxREAL);
    if (res[i] == nullptr) {
      releaseAll();
      return bad(f, "quorvane:outOfMemory", "out of memory creating the results");
    }
  }
  const quorvane::Results out{mxGetPr(res[0]), mxGetPr(res[1]), mxGetPr(res[2]),
                              mxGetPr(res[3]), mxGetPr(res[4]), mxGetPr(res[5]),
                              mxGetPr(res[6]), mxGetPr(res[7])};
  Context ctx{mxGetPr(res[8])};
  const quorvane::Outcome o = quorvane::solve(d, in, out, text, sizeof text, stopClock, &ctx);
  if (o != quorvane::Outcome::ok) {
    releaseAll();
    return bad(f, o == quorvane::Outcome::outOfMemory ? "quorvane:outOfMemory" : "quorvane:badInput",
               text);
  }

  // The host has room for max(nlhs, 1) results; the others are released.
  const int given = nlhs < 1 ? 1 : nlhs;
  for (int i = 0; i < kResults; ++i) {
    if (i < given) {
      plhs[i] = res[i];
    } else {
      mxDestroyArray(res[i]);
    }
    res[i] = nullptr;
  }
  return true;
}

bool runGuarded(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Failure& f) noexcept {
  try {
    return run(nlhs, plhs, nrhs, prhs, f);
  } catch (const std::bad_alloc&) {
    return bad(f, "quorvane:outOfMemory", "out of memory");
  } catch (const std::exception& e) {
    return bad(f, "quorvane:internal", e.what());
  } catch (...) {
    return bad(f, "quorvane:internal", "unexpected failure inside quorvane");
  }
}

#if defined(QV_STATIC_LIBSTDCXX) && defined(__GLIBCXX__)
// The plug-in carries its own copy of the C++ run time, whose exception arena is taken when the
// file is loaded. Hosts unload and reload plug-ins at will, so it is given back on unload.
__attribute__((destructor)) void releaseRuntimeArena() { __gnu_cxx::__freeres(); }
#endif

}  // namespace

QV_MEX_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  Failure f;
  bool ok = false;
  {
    // The whole floating-point control and status word is the caller's again before we leave,
    // on the error path too.
    const quorvane::FpGuard fp;
    ok = runGuarded(nlhs, plhs, nrhs, prhs, f);
  }
  if (!ok) mexErrMsgIdAndTxt(f.id, "%s", f.message);
}
