// mexStub: a stand-in for the host's MEX library: the error function, which like the host's never
// returns to its caller (it jumps back to the frame of mexStubCall).
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "mxStub.h"

namespace {
std::jmp_buf* target = nullptr;
char lastId[128];
char lastMsg[1024];
}  // namespace

extern "C" {

void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
  std::snprintf(lastId, sizeof lastId, "%s", id);
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(lastMsg, sizeof lastMsg, fmt, ap);
  va_end(ap);
  if (target == nullptr) {
    std::fprintf(stderr, "%s: %s\n", lastId, lastMsg);
    std::abort();
  }
  std::longjmp(*target, 1);
}

int mexStubCall(MexEntry entry, int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs,
                char* id, std::size_t idSize, char* msg, std::size_t msgSize) {
  std::jmp_buf here;
  std::jmp_buf* outer = target;
  target = &here;
  if (setjmp(here) != 0) {
    target = outer;
    if (id != nullptr && idSize > 0) std::snprintf(id, idSize, "%s", lastId);
    if (msg != nullptr && msgSize > 0) std::snprintf(msg, msgSize, "%s", lastMsg);
    return 1;
  }
  entry(nlhs, plhs, nrhs, prhs);
  target = outer;
  return 0;
}

}  // extern "C"
