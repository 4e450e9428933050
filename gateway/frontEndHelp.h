// frontEndHelp.h: the plug-in's second kind of call, compiled help for the front end quorvaneMpc.
// The front end calls the plug-in with a first input of two numbers, [kHelpTag, form], and an
// argument list of the form's own length (never 30, the solve's): the solve's call, and every
// error it gives, are left as they are. Each form does a group of the front end's statements in
// one pass over plain double arrays and hands back double arrays only. A form refuses nothing
// that the front end may meet in its inputs (a kind or a size it does not expect is told by a
// code, and the front end takes its interpreted path, which says what is wrong); only a call
// that is not as quorvaneMpc makes it is an error (quorvane:badInput).
#pragma once

#include <cstddef>

#include "platform/mex.h"

namespace quorvane {

// The first element of the leading input of every front-end form.
inline constexpr double kHelpTag = -1.25e-301;

enum class HelpForm : int {
  warmStart = 1,  // the previous iterate as the next call's start (see frontEndHelp.cpp)
  unpack = 2,     // the solver's x, y, z as the plan and the shadow prices
  check = 3,      // the usual call's checks of the model, data, bounds and prices at once
  solve = 4,      // the usual call checked, started, solved and unpacked in one
};

// Whether the call is one of the front end's forms: nrhs is not the solve's 30 and the first
// input is a real full double array of two elements whose first is kHelpTag.
[[nodiscard]] bool isFrontEndCall(int nrhs, const mxArray* const prhs[]) noexcept;

// Runs a front-end form. Creates every result before writing any; false with id and message
// (and no result handed back) when the call is not as the front end makes it or a result cannot
// be created.
[[nodiscard]] bool frontEndCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* const prhs[],
                                const char*& id, char* message, std::size_t messageSize) noexcept;

}  // namespace quorvane
