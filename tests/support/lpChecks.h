// lpChecks: gtest checks of a candidate solution against the explicit LP (test support).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "referenceLp.h"
#include "vectors.h"

namespace qvtest {

// x solves the LP's constraints: F x = b and H x <= c, each to 1e-6 of (1 + the largest |b_i|,
// resp. |c_i|).
inline void expectFeasible(const SparseLp& lp, const std::vector<double>& x) {
  std::vector<double> fx = multiply(lp.F, lp.nEq, lp.nVar, x);
  for (std::size_t i = 0; i < fx.size(); ++i) fx[i] -= lp.b[i];
  EXPECT_LE(infNorm(fx), 1e-6 * (1.0 + infNorm(lp.b)));
  const std::vector<double> hx = multiply(lp.H, lp.nIneq, lp.nVar, x);
  double worst = 0.0;
  for (std::size_t i = 0; i < hx.size(); ++i) worst = std::max(worst, hx[i] - lp.c[i]);
  EXPECT_LE(worst, 1e-6 * (1.0 + infNorm(lp.c)));
}

}  // namespace qvtest
