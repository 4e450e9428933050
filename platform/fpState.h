// fpState.h: the floating-point control state around a solve. On the Linux build the solver runs
// with flush-to-zero on (QV_FLUSH_TO_ZERO); the caller's control word is saved on entry and put
// back on every return, so the host's own arithmetic is never changed by a call.
#pragma once

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define QV_HAVE_MXCSR 1
#endif

namespace quorvane {

class FpGuard {
 public:
  FpGuard() noexcept {
#if defined(QV_HAVE_MXCSR)
    saved_ = _mm_getcsr();
#if defined(QV_FLUSH_TO_ZERO)
    _mm_setcsr(saved_ | 0x8000u);  // bit 15: flush-to-zero
#endif
#endif
  }
  ~FpGuard() {
#if defined(QV_HAVE_MXCSR)
    _mm_setcsr(saved_);
#endif
  }
  FpGuard(const FpGuard&) = delete;
  FpGuard& operator=(const FpGuard&) = delete;

 private:
  unsigned int saved_ = 0;
};

// The caller's mode as it is (the front end's forms compute what the host's own arithmetic would),
// with the control and status word put back on return all the same.
class FpKeep {
 public:
  FpKeep() noexcept {
#if defined(QV_HAVE_MXCSR)
    saved_ = _mm_getcsr();
#endif
  }
  ~FpKeep() {
#if defined(QV_HAVE_MXCSR)
    _mm_setcsr(saved_);
#endif
  }
  FpKeep(const FpKeep&) = delete;
  FpKeep& operator=(const FpKeep&) = delete;

 private:
  unsigned int saved_ = 0;
};

}  // namespace quorvane
