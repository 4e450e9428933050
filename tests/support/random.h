// random.h: the tests' one source of random numbers, from mt19937's raw 32-bit output. The
// standard fixes that output exactly, but not its distributions, so the transforms are ours and
// a seed gives the same data with every standard library.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace qvtest {

class Rng {
 public:
  explicit Rng(std::uint32_t seed) : gen_(seed) {}

  // Uniform on the open interval (0, 1), and on (a, b).
  double uniform() { return (static_cast<double>(gen_()) + 0.5) / 4294967296.0; }
  double uniform(double a, double b) { return a + (b - a) * uniform(); }
  double operator()(double a, double b) { return uniform(a, b); }
  // n numbers uniform on (a, b).
  std::vector<double> vec(std::uint64_t n, double a, double b) {
    std::vector<double> v(n);
    for (double& x : v) x = uniform(a, b);
    return v;
  }

  // Standard normal by the Box-Muller transform; both values of a pair are used.
  double normal() {
    if (haveSpare_) {
      haveSpare_ = false;
      return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double t = 6.283185307179586476925286766559 * uniform();
    spare_ = r * std::sin(t);
    haveSpare_ = true;
    return r * std::cos(t);
  }

 private:
  std::mt19937 gen_;
  double spare_ = 0.0;
  bool haveSpare_ = false;
};

}  // namespace qvtest
