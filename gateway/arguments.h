// arguments.h: the 30 inputs and 9 results of the call, one row each: position, name, the number
// of elements it must hold, what values it may carry and where the plain entry takes it. The MEX
// gateway checks, names and hands over the arguments by this table; the help text and the tests
// are held to it. A new argument is one new row here (and its field in quorvane.h).
#pragma once

#include <cstdint>

#include "quorvane.h"

namespace quorvane {

// How many elements an argument must hold, in the dimensions of the call (sizes: quorvane.h).
enum class Extent : std::uint8_t { nxnx, nxnu, nxnd, nynx, ndN, nx, nu, nuN, nyN, nVar, nEq, nIneq,
                                   scalar };

// What values an argument may carry. The gateway checks the kinds it needs to read the call
// (scalar, horizon, iterationLimit); the plain entry checks the values (solve).
enum class Values : std::uint8_t {
  finite,          // every element finite
  lowerBound,      // finite, or -Inf: no bound
  upperBound,      // finite, or +Inf: no bound
  horizon,         // a finite non-negative scalar, truncated toward zero
  startPositive,   // finite and strictly positive where the row has a bound
  positive,        // a finite, strictly positive scalar
  iterationLimit,  // a scalar in [0, 2^31), truncated toward zero
  tolerance,       // a finite scalar (zero and negative keep their meaning)
  stepFactor,      // a scalar in [0, 1]
};

struct Argument {
  int position;  // 1-based, as the caller writes it
  const char* name;
  Extent extent;
  Values values;
  const double* Inputs::*array;  // where the plain entry reads an array, or nullptr
  double Inputs::*scalar;        // where it reads a scalar handed by value, or nullptr
};

inline constexpr int kInputs = 30;
inline constexpr int kResults = 9;

// N (16) and maxIter (23) have no field of their own: they arrive in Dims and as an integer.
inline constexpr Argument kArguments[kInputs] = {
    {1, "A", Extent::nxnx, Values::finite, &Inputs::A, nullptr},
    {2, "B", Extent::nxnu, Values::finite, &Inputs::B, nullptr},
    {3, "E", Extent::nxnd, Values::finite, &Inputs::E, nullptr},
    {4, "C", Extent::nynx, Values::finite, &Inputs::C, nullptr},
    {5, "D", Extent::ndN, Values::finite, &Inputs::D, nullptr},
    {6, "x0", Extent::nx, Values::finite, &Inputs::x0, nullptr},
    {7, "uPrev", Extent::nu, Values::finite, &Inputs::uPrev, nullptr},
    {8, "uMin", Extent::nuN, Values::lowerBound, &Inputs::uMin, nullptr},
    {9, "uMax", Extent::nuN, Values::upperBound, &Inputs::uMax, nullptr},
    {10, "duMin", Extent::nuN, Values::lowerBound, &Inputs::duMin, nullptr},
    {11, "duMax", Extent::nuN, Values::upperBound, &Inputs::duMax, nullptr},
    {12, "yMin", Extent::nyN, Values::lowerBound, &Inputs::yMin, nullptr},
    {13, "yMax", Extent::nyN, Values::upperBound, &Inputs::yMax, nullptr},
    {14, "uCost", Extent::nuN, Values::finite, &Inputs::uCost, nullptr},
    {15, "wCost", Extent::nyN, Values::finite, &Inputs::wCost, nullptr},
    {16, "N", Extent::scalar, Values::horizon, nullptr, nullptr},
    {17, "xInit", Extent::nVar, Values::finite, &Inputs::xInit, nullptr},
    {18, "yInit", Extent::nEq, Values::finite, &Inputs::yInit, nullptr},
    {19, "zInit", Extent::nIneq, Values::startPositive, &Inputs::zInit, nullptr},
    {20, "sInit", Extent::nIneq, Values::startPositive, &Inputs::sInit, nullptr},
    {21, "tauInit", Extent::scalar, Values::positive, nullptr, &Inputs::tauInit},
    {22, "kappaInit", Extent::scalar, Values::positive, nullptr, &Inputs::kappaInit},
    {23, "maxIter", Extent::scalar, Values::iterationLimit, nullptr, nullptr},
    {24, "tolEq", Extent::scalar, Values::tolerance, nullptr, &Inputs::tolEq},
    {25, "tolIneq", Extent::scalar, Values::tolerance, nullptr, &Inputs::tolIneq},
    {26, "tolDual", Extent::scalar, Values::tolerance, nullptr, &Inputs::tolDual},
    {27, "tolHom", Extent::scalar, Values::tolerance, nullptr, &Inputs::tolHom},
    {28, "tolGap", Extent::scalar, Values::tolerance, nullptr, &Inputs::tolGap},
    {29, "tolTau", Extent::scalar, Values::tolerance, nullptr, &Inputs::tolTau},
    {30, "eta", Extent::scalar, Values::stepFactor, nullptr, &Inputs::eta},
};

// The rows of the table lie at their positions (the gateway indexes the table by position).
constexpr bool argumentsInOrder() noexcept {
  for (int i = 0; i < kInputs; ++i)
    if (kArguments[i].position != i + 1) return false;
  return true;
}
static_assert(argumentsInOrder(), "kArguments: row i holds the argument at position i + 1");

// Index of the argument called name (-1 for none); for the few the gateway reads itself.
constexpr int argumentIndex(const char* name) noexcept {
  for (int i = 0; i < kInputs; ++i) {
    const char *a = kArguments[i].name, *b = name;
    while (*a != '\0' && *a == *b) ++a, ++b;
    if (*a == *b) return i;
  }
  return -1;
}
inline constexpr int kArgN = argumentIndex("N");
inline constexpr int kArgMaxIter = argumentIndex("maxIter");
static_assert(kArgN == 15 && kArgMaxIter == 22, "N and maxIter keep their positions");

struct ResultSlot {
  int position;
  const char* name;
  Extent extent;
  double* Results::*field;  // where the plain entry writes it; nullptr for time (the gateway's)
};

inline constexpr ResultSlot kResultSlots[kResults] = {
    {1, "x", Extent::nVar, &Results::x},         {2, "y", Extent::nEq, &Results::y},
    {3, "z", Extent::nIneq, &Results::z},        {4, "s", Extent::nIneq, &Results::s},
    {5, "tau", Extent::scalar, &Results::tau},   {6, "kappa", Extent::scalar, &Results::kappa},
    {7, "iter", Extent::scalar, &Results::iter}, {8, "status", Extent::scalar, &Results::status},
    {9, "time", Extent::scalar, nullptr},
};

// Elements an argument of this extent must hold.
constexpr std::uint64_t elements(Extent e, const Dims& d) noexcept {
  switch (e) {
    case Extent::nxnx: return d.nx * d.nx;
    case Extent::nxnu: return d.nx * d.nu;
    case Extent::nxnd: return d.nx * d.nd;
    case Extent::nynx: return d.ny * d.nx;
    case Extent::ndN: return d.nd * d.N;
    case Extent::nx: return d.nx;
    case Extent::nu: return d.nu;
    case Extent::nuN: return d.nu * d.N;
    case Extent::nyN: return d.ny * d.N;
    case Extent::nVar: return d.nVar;
    case Extent::nEq: return d.nEq;
    case Extent::nIneq: return d.nIneq;
    case Extent::scalar: return 1;
  }
  return 1;
}

}  // namespace quorvane
