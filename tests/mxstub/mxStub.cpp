// mxStub: a minimal stand-in for the host's matrix library: real double matrices, column-major,
// zero-filled on creation. Built as libmx with its symbols in the version node v7.3, so the
// plug-in's references come out versioned as with the host's own library.
#include <cstdlib>
#include <cstring>

#include "mxStub.h"

struct mxArray_tag {
  mwSize m, n;
  int kind;
  double* pr;
};

namespace {
long live = 0;
long failSkip = 0;
long failCount = 0;
}  // namespace

extern "C" {

mxArray* mxStubCreate(mwSize m, mwSize n, int kind) {
  if (failCount > 0) {
    if (failSkip > 0) {
      --failSkip;
    } else {
      --failCount;
      return nullptr;
    }
  }
  mxArray* a = static_cast<mxArray*>(std::malloc(sizeof(mxArray)));
  if (a == nullptr) return nullptr;
  const mwSize count = m * n;
  a->m = m;
  a->n = n;
  a->kind = kind;
  a->pr = static_cast<double*>(std::calloc(count == 0 ? 1 : count, sizeof(double)));
  if (a->pr == nullptr) {
    std::free(a);
    return nullptr;
  }
  ++live;
  return a;
}

long mxStubLiveArrays(void) { return live; }

void mxStubFailCreations(long skip, long count) {
  failSkip = skip;
  failCount = count;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag) {
  return mxStubCreate(m, n, flag == mxCOMPLEX ? mxStubComplex : mxStubDouble);
}

void mxDestroyArray(mxArray* pa) {
  if (pa == nullptr) return;
  std::free(pa->pr);
  std::free(pa);
  --live;
}

double* mxGetPr(const mxArray* pa) { return pa->pr; }
mwSize mxGetM(const mxArray* pa) { return pa->m; }
mwSize mxGetN(const mxArray* pa) { return pa->n; }
mwSize mxGetNumberOfElements(const mxArray* pa) { return pa->m * pa->n; }
bool mxIsDouble(const mxArray* pa) { return pa->kind != mxStubSingle; }
bool mxIsComplex(const mxArray* pa) { return pa->kind == mxStubComplex; }
bool mxIsSparse(const mxArray* pa) { return pa->kind == mxStubSparse; }

}  // extern "C"
