// closedLoop: receding-horizon loops of warm-started solves, as a controller runs them, with a
// plant that differs from the model. Every step is solved warm (the previous iterate shifted by
// one stage, divided by its tau, z, s and kappa kept at least 1e-2, as the front end does) and
// cold, and checked against GLPK's simplex on the explicit LP: no breakdown, no status other
// than 1 (every step's LP is feasible and bounded), every objective within 1e-6 of GLPK's.
// Prints the warm and cold iteration counts of each shape.
//
// The loop: the horizon window slides over a longer random instance (prices, output bands and
// the disturbance forecast move with it); the boxes and rate bounds are the same in every stage,
// so the input applied last is always feasible again. The plant is x+ = 1.02 A x + 0.9 B u + E d
// with d the forecast plus noise; the model the controller solves with is (A, B, E).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"
#include "tests/support/referenceLp.h"
#include "tests/support/referenceSolvers.h"
#include "tests/support/warmShift.h"

namespace {

using qvtest::slide;

using qvtest::MpcData;

using qvtest::unseeded;
using qvtest::Shape;

constexpr int kSteps = 200;
constexpr std::uint32_t kSeeds[] = {1, 2, 3, 4, 5};

struct Iterate {
  std::vector<double> x, y, z, s;
  double tau = 1, kappa = 1, iter = 0, status = 0;
};

// The window of stages [t, t + N) of the long instance, from state x0 after input uPrev.
MpcData window(const MpcData& all, std::uint64_t N, std::uint64_t t, const std::vector<double>& x0,
               const std::vector<double>& uPrev) {
  MpcData m = all;
  m.N = N;
  m.x0 = x0;
  m.uPrev = uPrev;
  const auto cut = [&](const std::vector<double>& v, std::uint64_t rows) {
    return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(t * rows),
                               v.begin() + static_cast<std::ptrdiff_t>((t + N) * rows));
  };
  m.D = cut(all.D, all.nd);
  for (auto [dst, src] : {std::pair{&m.uMin, &all.uMin}, {&m.uMax, &all.uMax},
                          {&m.duMin, &all.duMin}, {&m.duMax, &all.duMax}, {&m.uCost, &all.uCost}})
    *dst = cut(*src, all.nu);
  for (auto [dst, src] : {std::pair{&m.yMin, &all.yMin}, {&m.yMax, &all.yMax}, {&m.wCost, &all.wCost}})
    *dst = cut(*src, all.ny);
  return m;
}

// The same box and rate bounds in every stage: the intersection over the long instance, which
// contains the instance's inner box and rate interval (so the last input stays feasible).
void constantBounds(MpcData& m) {
  for (std::uint64_t j = 0; j < m.nu; ++j) {
    double lo = -1e300, hi = 1e300, dlo = -1e300, dhi = 1e300;
    for (std::uint64_t k = 0; k < m.N; ++k) {
      lo = std::max(lo, m.uMin[k * m.nu + j]);
      hi = std::min(hi, m.uMax[k * m.nu + j]);
      dlo = std::max(dlo, m.duMin[k * m.nu + j]);
      dhi = std::min(dhi, m.duMax[k * m.nu + j]);
    }
    for (std::uint64_t k = 0; k < m.N; ++k) {
      m.uMin[k * m.nu + j] = lo;
      m.uMax[k * m.nu + j] = hi;
      m.duMin[k * m.nu + j] = dlo;
      m.duMax[k * m.nu + j] = dhi;
    }
    m.uPrev[j] = 0.5 * (lo + hi);
  }
}

// The front end's warm start: shifted by one stage, divided by tau, z, s, kappa >= 1e-2.
Iterate warmFrom(const Iterate& p, const MpcData& m) {
  const std::uint64_t nu = m.nu, na = m.nx + m.nu, ny = m.ny, N = m.N;
  Iterate w = p;
  for (auto* v : {&w.x, &w.y, &w.z, &w.s})
    for (double& e : *v) e /= p.tau;
  slide(w.x, nu + na + ny);
  slide(w.y, na);
  std::uint64_t off = 0;
  for (std::uint64_t g : {nu, nu, nu, nu, ny, ny, ny}) {
    for (auto* v : {&w.z, &w.s}) {
      std::vector<double> part(v->begin() + static_cast<std::ptrdiff_t>(off),
                               v->begin() + static_cast<std::ptrdiff_t>(off + g * N));
      slide(part, g);
      std::copy(part.begin(), part.end(), v->begin() + static_cast<std::ptrdiff_t>(off));
    }
    off += g * N;
  }
  for (auto* v : {&w.z, &w.s})
    for (double& e : *v) e = std::max(e, 1e-2);
  w.kappa = std::max(p.kappa / p.tau, 1e-2);
  w.tau = 1.0;
  return w;
}

Iterate solve(const MpcData& m, const Iterate* start) {
  qvhost::PlainCall call(m);
  if (start != nullptr) {
    call.xInit = start->x;
    call.yInit = start->y;
    call.zInit = start->z;
    call.sInit = start->s;
    call.in.tauInit = start->tau;
    call.in.kappaInit = start->kappa;
  }
  EXPECT_EQ(call.solve(), quorvane::Outcome::ok) << call.message;
  return Iterate{call.x, call.y, call.z, call.s, call.tau, call.kappa, call.iter, call.status};
}

double objectiveOf(const qvtest::SparseLp& lp, const Iterate& r) {
  double o = 0.0;
  for (std::size_t j = 0; j < lp.g.size(); ++j) o += lp.g[j] * r.x[j];
  return o / r.tau;
}

class ClosedLoop : public ::testing::TestWithParam<Shape> {};

TEST_P(ClosedLoop, WarmStartsNeverBreakDownAndAgreeWithGlpk) {
  const Shape sh = GetParam();
  double warmIters = 0.0, coldIters = 0.0, worstErr = 0.0;
  int solves = 0, failures = 0;
  for (std::uint32_t seed : kSeeds) {
    MpcData all = qvtest::randomMpc(seed * 7919u + static_cast<std::uint32_t>(sh.nu), sh.nx, sh.nu,
                                    sh.nd, sh.ny, sh.N + kSteps + 1);
    constantBounds(all);
    std::mt19937 noise(seed);
    const auto gauss = [&noise] {  // sum of uniforms, about normal with deviation 1
      double s = 0.0;
      for (int i = 0; i < 12; ++i) s += static_cast<double>(noise()) / 4294967296.0;
      return s - 6.0;
    };
    std::vector<double> x = all.x0, u = all.uPrev;
    Iterate prev;
    bool havePrev = false;
    for (int t = 0; t < kSteps; ++t) {
      const MpcData m = window(all, sh.N, static_cast<std::uint64_t>(t), x, u);
      const Iterate start = havePrev ? warmFrom(prev, m) : Iterate{};
      const Iterate warm = solve(m, havePrev ? &start : nullptr);
      const Iterate cold = solve(m, nullptr);
      const qvtest::SparseLp lp = qvtest::buildLp(m);
      const qvtest::RefResult ref = qvtest::solveGlpk(lp);
      ASSERT_EQ(ref.status, qvtest::RefStatus::Optimal) << "seed " << seed << " step " << t;
      const double scale = std::max(1.0, std::fabs(ref.objective));
      for (const Iterate* r : {&warm, &cold}) {
        const bool ok = r->status == 1.0 &&
                        std::fabs(objectiveOf(lp, *r) - ref.objective) <= 1e-6 * scale;
        if (r->status == 1.0)
          worstErr = std::max(worstErr, std::fabs(objectiveOf(lp, *r) - ref.objective) / scale);
        if (!ok) {
          ++failures;
          ADD_FAILURE() << (r == &warm ? "warm" : "cold") << " seed " << seed << " step " << t
                        << ": status " << r->status << " after " << r->iter
                        << " iterations, objective " << objectiveOf(lp, *r) << ", GLPK "
                        << ref.objective;
        }
      }
      warmIters += warm.iter;
      coldIters += cold.iter;
      ++solves;
      // The plant moves by the first input of the warm plan.
      const std::uint64_t nu = m.nu, nx = m.nx;
      std::vector<double> next(nx, 0.0);
      for (std::uint64_t j = 0; j < nu; ++j) u[j] = warm.x[j] / warm.tau;
      for (std::uint64_t i = 0; i < nx; ++i) {
        double v = 0.0;
        for (std::uint64_t l = 0; l < nx; ++l) v += 1.02 * m.A[l * nx + i] * x[l];
        for (std::uint64_t j = 0; j < nu; ++j) v += 0.9 * m.B[j * nx + i] * u[j];
        for (std::uint64_t d = 0; d < m.nd; ++d) v += m.E[d * nx + i] * (m.D[d] + 0.2 * gauss());
        next[i] = v;
      }
      x = next;
      prev = warm;
      havePrev = true;
    }
  }
  std::printf("closed loop | nx %llu nu %llu nd %llu ny %llu N %llu | %d steps | warm %.2f cold %.2f "
              "iterations on average | worst objective error %.1e | failures %d\n",
              static_cast<unsigned long long>(sh.nx), static_cast<unsigned long long>(sh.nu),
              static_cast<unsigned long long>(sh.nd), static_cast<unsigned long long>(sh.ny),
              static_cast<unsigned long long>(sh.N), solves, warmIters / solves,
              coldIters / solves, worstErr, failures);
  std::fflush(stdout);
}

// Plants and windows: every row runs the seeds of kSeeds.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ClosedLoop,
    ::testing::Values(
        unseeded("ordinary").states(4).inputs(2).disturbances(1).outputs(2).horizon(48),
        unseeded("moreInputsThanStates").states(2).inputs(4).disturbances(2).outputs(2).horizon(48),
        unseeded("sixStates").states(6).inputs(3).disturbances(2).outputs(3).horizon(32)),
    qvtest::ShapeName());

}  // namespace
