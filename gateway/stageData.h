// stageData.h: packing of the model into the per-stage matrices and the LP vectors g, b, c.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "operators/carver.h"
#include "operators/layout.h"

namespace quorvane {

// StageData, what packStageData writes and the driver reads, is declared with LpData (driver.h).

// Lays sd out over cv (a counting carver, null base, only counts).
void stageDataCarve(StageData& sd, Carver& cv, std::uint64_t N, std::uint64_t nx,
                    std::uint64_t nu, std::uint64_t nd, std::uint64_t ny) noexcept;

// Packs A, B, E, C, x0, uPrev and the bounds and prices into sd (whose buffers the caller owns).
void packStageData(const StageData& sd, const double* A, const double* B, const double* E,
                   const double* C, const double* D, const double* x0, const double* uPrev,
                   const double* uMin, const double* uMax, const double* duMin,
                   const double* duMax, const double* yMin, const double* yMax,
                   const double* uCost, const double* wCost, std::uint64_t N, std::uint64_t nx,
                   std::uint64_t nu, std::uint64_t nd, std::uint64_t ny) noexcept;

// The bound input behind each row group of c (operators/layout.h), element t of the group taking
// element t of its input: uMax, uMin, duMax, duMin, yMax, yMin; none (null) for G7, w >= 0. An
// infinite element means that row is absent: it is not part of the LP.
struct GroupBounds {
  const double* of[kRowGroups];
};
inline GroupBounds groupBounds(const double* uMin, const double* uMax, const double* duMin,
                               const double* duMax, const double* yMin,
                               const double* yMax) noexcept {
  return GroupBounds{{uMax, uMin, duMax, duMin, yMax, yMin, nullptr}};
}

// Flags the inequality rows whose bound is infinite (the bound is absent, the row is not in the
// LP): absent[i] := 1 and c[i] := 0 for them, absent[i] := 0 for the others. absent and c have
// nIneq entries, c as packStageData left it. Returns the number of absent rows.
[[nodiscard]] std::uint64_t markAbsentRows(std::uint8_t* absent, double* c, const double* uMin,
                                           const double* uMax, const double* duMin,
                                           const double* duMax, const double* yMin,
                                           const double* yMax, std::uint64_t N, std::uint64_t nu,
                                           std::uint64_t ny) noexcept;

}  // namespace quorvane
