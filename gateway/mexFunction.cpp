// mexFunction: the plug-in's only exported symbol. Checks the 30 inputs, creates the nine results,
// calls the plain entry and hands back the results the caller asked for, all by the argument
// table (arguments.h). Every failure is turned into one error report, raised from this outermost
// frame after everything has been released (the host's error function need not unwind C++
// frames).
#include <cmath>
#include <cstdio>
#include <exception>
#include <new>

#include "platform/fpState.h"
#include "platform/mex.h"
#include "platform/processClock.h"
#include "arguments.h"
#include "frontEndHelp.h"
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

using quorvane::kArguments;
using quorvane::kInputs;
using quorvane::kResults;
using quorvane::kResultSlots;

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

// The call as the host handed it: counts, classes, scalars, the horizon and the iteration limit,
// the dimensions and every array's length. Fills d and in; false (with f) on the first fault.
bool check(int nlhs, int nrhs, const mxArray* prhs[], quorvane::Dims& d, quorvane::Inputs& in,
           Failure& f) {
  char text[400];
  if (nrhs != kInputs) {
    std::snprintf(text, sizeof text, "quorvane takes %d inputs; %d given", kInputs, nrhs);
    return bad(f, "quorvane:nargin", text);
  }
  if (nlhs > kResults) {
    std::snprintf(text, sizeof text, "quorvane returns at most %d results; %d requested",
                  kResults, nlhs);
    return bad(f, "quorvane:nargout", text);
  }
  for (int i = 0; i < kInputs; ++i) {
    const mxArray* a = prhs[i];
    if (a == nullptr || !mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a)) {
      std::snprintf(text, sizeof text, "input %d (%s) must be a real, full double array", i + 1,
                    kArguments[i].name);
      return bad(f, "quorvane:badInput", text);
    }
  }
  for (int i = 0; i < kInputs; ++i)
    if (kArguments[i].extent == quorvane::Extent::scalar && mxGetNumberOfElements(prhs[i]) < 1) {
      std::snprintf(text, sizeof text, "input %d (%s) must be a scalar; it is empty", i + 1,
                    kArguments[i].name);
      return bad(f, "quorvane:badInput", text);
    }

  const int iN = quorvane::kArgN, iMax = quorvane::kArgMaxIter;
  const double nValue = mxGetPr(prhs[iN])[0];
  if (!std::isfinite(nValue) || nValue < 0.0) {
    std::snprintf(text, sizeof text, "input %d (N) must be a finite, non-negative horizon; it is %g",
                  iN + 1, nValue);
    return bad(f, "quorvane:badInput", text);
  }
  if (nValue >= 9.2e18) {
    std::snprintf(text, sizeof text, "input %d (N) is too large", iN + 1);
    return bad(f, "quorvane:badInput", text);
  }
  const double mValue = mxGetPr(prhs[iMax])[0];
  if (!(mValue > -2147483649.0 && mValue < 2147483648.0)) {
    std::snprintf(text, sizeof text,
                  "input %d (maxIter) must be a number in the signed 32-bit range; it is %g",
                  iMax + 1, mValue);
    return bad(f, "quorvane:badInput", text);
  }
  const auto maxIter = static_cast<std::int32_t>(mValue);  // truncation toward zero
  if (maxIter < 0) {
    std::snprintf(text, sizeof text, "input %d (maxIter) must not be negative; it is %g",
                  iMax + 1, mValue);
    return bad(f, "quorvane:badInput", text);
  }

  if (quorvane::makeDims(d, mxGetM(prhs[0]), mxGetN(prhs[1]), mxGetN(prhs[2]), mxGetM(prhs[3]),
                         static_cast<std::uint64_t>(nValue), text,
                         sizeof text) != quorvane::Outcome::ok)
    return bad(f, "quorvane:badInput", text);

  for (int i = 0; i < kInputs; ++i) {
    const std::uint64_t need = quorvane::elements(kArguments[i].extent, d);
    const std::uint64_t have = mxGetNumberOfElements(prhs[i]);
    if (have < need) {
      std::snprintf(text, sizeof text,
                    "input %d (%s) must hold at least %llu doubles for nx=%llu nu=%llu nd=%llu "
                    "ny=%llu N=%llu; it holds %llu",
                    i + 1, kArguments[i].name, static_cast<unsigned long long>(need),
                    static_cast<unsigned long long>(d.nx), static_cast<unsigned long long>(d.nu),
                    static_cast<unsigned long long>(d.nd), static_cast<unsigned long long>(d.ny),
                    static_cast<unsigned long long>(d.N), static_cast<unsigned long long>(have));
      return bad(f, "quorvane:badInput", text);
    }
  }

  in = quorvane::Inputs{};
  for (int i = 0; i < kInputs; ++i) {
    const quorvane::Argument& a = kArguments[i];
    if (a.array != nullptr) in.*a.array = mxGetPr(prhs[i]);
    if (a.scalar != nullptr) in.*a.scalar = mxGetPr(prhs[i])[0];
  }
  in.maxIter = maxIter;
  return true;
}

// The nine results, created before any workspace and released again unless handed back.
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
};

// Creates the results in their sizes and aims out (and the time slot) at them.
bool createResults(const quorvane::Dims& d, Owned& owned, quorvane::Results& out, double*& time,
                   Failure& f) {
  for (int i = 0; i < kResults; ++i) {
    const auto rows = static_cast<mwSize>(quorvane::elements(kResultSlots[i].extent, d));
    owned.a[i] = mxCreateDoubleMatrix(rows, 1, mxREAL);
    if (owned.a[i] == nullptr) {
      owned.release();
      return bad(f, "quorvane:outOfMemory", "out of memory creating the results");
    }
    double* at = mxGetPr(owned.a[i]);
    if (kResultSlots[i].field != nullptr)
      out.*kResultSlots[i].field = at;
    else
      time = at;
  }
  return true;
}

// The host has room for max(nlhs, 1) results; the others are released.
void handBack(int nlhs, mxArray* plhs[], Owned& owned) noexcept {
  const int given = nlhs < 1 ? 1 : nlhs;
  for (int i = 0; i < kResults; ++i) {
    if (i < given) {
      plhs[i] = owned.a[i];
    } else {
      mxDestroyArray(owned.a[i]);
    }
    owned.a[i] = nullptr;
  }
}

bool run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Failure& f) {
  t_s = quorvane::readClock();
  quorvane::Dims d{};
  quorvane::Inputs in{};
  if (!check(nlhs, nrhs, prhs, d, in, f)) return false;

  Owned owned;
  quorvane::Results out{};
  Context ctx{nullptr};
  if (!createResults(d, owned, out, ctx.time, f)) return false;

  char text[400];
  const quorvane::Outcome o = quorvane::solve(d, in, out, text, sizeof text, stopClock, &ctx);
  if (o != quorvane::Outcome::ok) {
    owned.release();
    return bad(f, o == quorvane::Outcome::outOfMemory ? "quorvane:outOfMemory" : "quorvane:badInput",
               text);
  }
  handBack(nlhs, plhs, owned);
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
  if (quorvane::isFrontEndCall(nrhs, prhs)) {
    {
      const quorvane::FpKeep fp;
      ok = quorvane::frontEndCall(nlhs, plhs, nrhs, prhs, f.id, f.message, sizeof f.message);
    }
    if (!ok) mexErrMsgIdAndTxt(f.id, "%s", f.message);
    return;
  }
  {
    // The whole floating-point control and status word is the caller's again before we leave,
    // on the error path too.
    const quorvane::FpGuard fp;
    ok = runGuarded(nlhs, plhs, nrhs, prhs, f);
  }
  if (!ok) mexErrMsgIdAndTxt(f.id, "%s", f.message);
}
