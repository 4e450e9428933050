// mex.h: the MEX operations the plug-in uses, declared from what the host is expected to provide.
// A small stand-in of our own: the plug-in sees mxArray only through these calls, so the real host
// library (or, in the tests, the stand-ins in tests/mxstub/) supplies the definitions at run time.
#pragma once

#include <cstddef>

#if defined(_WIN32)
#define QV_MEX_EXPORT extern "C" __declspec(dllexport)
#else
#define QV_MEX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

#if defined(QV_OCTAVE)
// The Octave build (mkoctfile --mex) takes the host's own declarations; they cover every call
// below, with Octave's signed 64-bit mwSize.
#include <mex.h>
#else

extern "C" {

typedef struct mxArray_tag mxArray;
typedef std::size_t mwSize;   // the large-array interface: every size is 64-bit
typedef std::size_t mwIndex;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

#if defined(_WIN32)
// The Windows host exports the large-array creation call under its own name.
#define mxCreateDoubleMatrix mxCreateDoubleMatrix_730
#endif

// New real double matrix m x n, column-major, zero-filled.
mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity flag);
void mxDestroyArray(mxArray* pa);
double* mxGetPr(const mxArray* pa);
mwSize mxGetM(const mxArray* pa);
mwSize mxGetN(const mxArray* pa);
mwSize mxGetNumberOfElements(const mxArray* pa);
bool mxIsDouble(const mxArray* pa);
bool mxIsComplex(const mxArray* pa);
bool mxIsSparse(const mxArray* pa);

// Reports an error to the host and does not return.
void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...);

}  // extern "C"

#endif  // QV_OCTAVE
