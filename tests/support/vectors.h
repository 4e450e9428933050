// vectors: the few vector sums the solver tests take of results (one definition for all).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qvtest {

// a'b summed in index order (a and b of the same length).
inline double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// max |v_i|, 0 for an empty vector.
inline double infNorm(const std::vector<double>& v) {
  double m = 0.0;
  for (double e : v) m = std::max(m, std::fabs(e));
  return m;
}

// v / tau element by element: a homogeneous iterate in the problem's own units.
inline std::vector<double> divided(const std::vector<double>& v, double tau) {
  std::vector<double> r(v);
  for (double& e : r) e /= tau;
  return r;
}

}  // namespace qvtest
