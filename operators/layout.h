// layout.h: where each piece of the LP's vectors lies. Every routine that splits x, y, z, s or c
// into its pieces takes the offsets from here, so a change of the row set starts in this file.
//
// x and g, nVar = N*(nu + na + ny), stage-major with stride st = nu + na + ny:
//
//     k*st     k*st+nu          k*st+nu+na
//     |  u_k   |    xbar_{k+1}   |  w_k  |  u_{k+1} ...        (xbar_0 = xbar0 is data)
//        nu          na             ny
//
// y and b, nEq = N*na: the na dynamics rows of stage k at k*na.
//
// z, s and c, nIneq = N*(4*nu + 3*ny): seven row groups one after the other, each holding its N
// stage blocks in stage order (block k of group j at rowGroups(N, nu, ny).start[j] + k*rows):
//
//     | G1   | G2   | G3   | G4   | G5   | G6   | G7   |
//       N*nu   N*nu   N*nu   N*nu   N*ny   N*ny   N*ny
//
//     group  row block k of H*x               c_k
//     G1      u_k                             uMax_k
//     G2     -u_k                            -uMin_k
//     G3      u_k - Ubar xbar_k   (k >= 1)    duMax_k   (+ Ubar xbar0 for k = 0)
//     G4     -u_k + Ubar xbar_k   (k >= 1)   -duMin_k   (- Ubar xbar0 for k = 0)
//     G5      Cbar xbar_{k+1} - w_k           yMax_k
//     G6     -Cbar xbar_{k+1} - w_k          -yMin_k
//     G7     -w_k                             0
#pragma once

#include <cstdint>

namespace quorvane {

// The row groups, in the order they lie in z, s and c.
enum RowGroup : int { G1, G2, G3, G4, G5, G6, G7, kRowGroups };

// Rows per stage of group j: nu for the input groups G1..G4, ny for the output groups G5..G7.
constexpr bool isInputGroup(int j) noexcept { return j < G5; }

// Inequality rows of one stage, 4*nu + 3*ny (any unsigned type, so the gateway can count in wide
// arithmetic before it knows the product fits).
template <class T>
constexpr T ineqRowsPerStage(T nu, T ny) noexcept {
  T rows = 0;
  for (int j = 0; j < kRowGroups; ++j) rows += isInputGroup(j) ? nu : ny;
  return rows;
}

// Starts of the seven groups inside an inequality vector; start[kRowGroups] is nIneq.
struct RowGroups {
  std::uint64_t start[kRowGroups + 1];
};

constexpr RowGroups rowGroups(std::uint64_t N, std::uint64_t nu, std::uint64_t ny) noexcept {
  RowGroups g{};
  for (int j = 0; j < kRowGroups; ++j)
    g.start[j + 1] = g.start[j] + N * (isInputGroup(j) ? nu : ny);
  return g;
}

// Stride of one stage in x and g.
constexpr std::uint64_t stageStride(std::uint64_t na, std::uint64_t nu,
                                    std::uint64_t ny) noexcept {
  return nu + na + ny;
}

// Lengths of x, y and z for N stages.
constexpr std::uint64_t primalLength(std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                                     std::uint64_t ny) noexcept {
  return N * stageStride(na, nu, ny);
}
constexpr std::uint64_t equalityLength(std::uint64_t N, std::uint64_t na) noexcept {
  return N * na;
}
constexpr std::uint64_t inequalityLength(std::uint64_t N, std::uint64_t nu,
                                         std::uint64_t ny) noexcept {
  return N * ineqRowsPerStage(nu, ny);
}

}  // namespace quorvane
