// warmShift: one closed-loop step of a horizon problem, for the warm-start tests: the model's
// stage-wise arrays and a previous iterate, moved on by one stage.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "mpcData.h"
#include "operators/layout.h"

namespace qvtest {

// v holds stages of `rows` entries each: drop the first stage, repeat the last. Nothing
// changes with fewer than two stages.
inline void slide(std::vector<double>& v, std::uint64_t rows) {
  if (rows == 0 || v.size() < 2 * rows) return;
  const auto r = static_cast<std::ptrdiff_t>(rows);
  std::rotate(v.begin(), v.begin() + r, v.end());
  std::copy(v.end() - 2 * r, v.end() - r, v.end() - r);
}

// The plant moves by the first input of x (a solution in the problem's units) and every
// stage-wise array slides by one stage.
inline MpcData shiftedProblem(const MpcData& m, const std::vector<double>& x) {
  MpcData n = m;
  for (std::uint64_t i = 0; i < m.nx; ++i) n.x0[i] = x[m.nu + i];
  for (std::uint64_t i = 0; i < m.nu; ++i) n.uPrev[i] = x[i];
  slide(n.D, m.nd);
  for (auto* v : {&n.uMin, &n.uMax, &n.duMin, &n.duMax, &n.uCost}) slide(*v, m.nu);
  for (auto* v : {&n.yMin, &n.yMax, &n.wCost}) slide(*v, m.ny);
  return n;
}

// x, y, z and s of an iterate of m's problem, each slid by one stage in its own layout (z and
// s group by group).
inline void slideIterate(const MpcData& m, std::vector<double>& x, std::vector<double>& y,
                         std::vector<double>& z, std::vector<double>& s) {
  const std::uint64_t nu = m.nu, na = m.nx + m.nu, ny = m.ny;
  slide(x, nu + na + ny);
  slide(y, na);
  const quorvane::RowGroups rg = quorvane::rowGroups(m.N, nu, ny);
  for (int j = 0; j < quorvane::kRowGroups; ++j) {
    const auto from = static_cast<std::ptrdiff_t>(rg.start[j]),
               to = static_cast<std::ptrdiff_t>(rg.start[j + 1]);
    for (auto* v : {&z, &s}) {
      std::vector<double> part(v->begin() + from, v->begin() + to);
      slide(part, quorvane::isInputGroup(j) ? nu : ny);
      std::copy(part.begin(), part.end(), v->begin() + from);
    }
  }
}

}  // namespace qvtest
