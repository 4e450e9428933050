// mxStub.h: what our stand-in MEX libraries offer a test host beyond the MEX operations: arrays of
// other kinds (to exercise the type checks), a count of live arrays (to find leaks), and a call
// wrapper that catches the error function's jump.
#pragma once

#include <cstddef>

#include "platform/mex.h"

extern "C" {

enum MxStubKind { mxStubDouble = 0, mxStubSingle = 1, mxStubComplex = 2, mxStubSparse = 3 };

// A new m x n array of the given kind; double data zero-filled.
mxArray* mxStubCreate(mwSize m, mwSize n, int kind);
// Arrays created and not yet destroyed.
long mxStubLiveArrays(void);
// Makes the next `count` creations fail (return null) after `skip` successful ones.
void mxStubFailCreations(long skip, long count);

typedef void (*MexEntry)(int, mxArray**, int, const mxArray**);
// Calls entry; returns 0 when it returned normally, 1 when it raised an error, with the error's
// identifier and message copied into id and msg.
int mexStubCall(MexEntry entry, int nlhs, mxArray** plhs, int nrhs, const mxArray** prhs,
                char* id, std::size_t idSize, char* msg, std::size_t msgSize);

}  // extern "C"
