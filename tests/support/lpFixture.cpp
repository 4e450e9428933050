// lpFixture: packing through the gateway's packStageData and the driver's view of the result.
#include "lpFixture.h"

#include <cmath>
#include <limits>
#include <random>

#include "gateway/stageData.h"
#include "operators/layout.h"
#include "operators/operators.h"

namespace qvtest {

// The sizes come from data, but every pointer set below refers to the copy in m or to the vectors
// of stage, so the caller's data may be destroyed once construction ends.
PackedLp::PackedLp(const qvtest::MpcData& data)
    : m(data), stage(data.N, data.nx, data.nu, data.nd, data.ny) {
  // na counts states plus inputs: nx = 3 and nu = 2 give na = 5.
  const std::uint64_t nx = m.nx, nu = m.nu, nd = m.nd, ny = m.ny, N = m.N, na = nx + nu;
  const std::uint64_t nVar = stage.g.size(), nEq = stage.b.size(), nIneq = stage.c.size();
  // The stage data lies in this object's vectors; lp holds it and points at the model's bounds.
  static_cast<quorvane::StageData&>(lp) = stage.stageData();
  // Needs the assignment above first, since lp gets its stage buffers there.
  quorvane::packStageData(lp, m.A.data(), m.B.data(), m.E.data(), m.C.data(), m.D.data(),
                          m.x0.data(), m.uPrev.data(), m.uMin.data(), m.uMax.data(), m.duMin.data(),
                          m.duMax.data(), m.yMin.data(), m.yMax.data(), m.uCost.data(),
                          m.wCost.data(), N, nx, nu, nd, ny);
  lp.D = m.D.data();
  lp.uMin = m.uMin.data();
  lp.uMax = m.uMax.data();
  lp.duMin = m.duMin.data();
  lp.duMax = m.duMax.data();
  lp.yMin = m.yMin.data();
  lp.yMax = m.yMax.data();
  lp.uCost = m.uCost.data();
  lp.wCost = m.wCost.data();
  lp.N = N;
  lp.na = na;
  lp.nu = nu;
  lp.nd = nd;
  lp.ny = ny;
  lp.nVar = nVar;
  lp.nEq = nEq;
  lp.nIneq = nIneq;
}

// Each vector has one entry more than its size, so data() points at real storage even when nIneq
// is 0, and a write one past the end replaces a NaN.
ResidualBuffers::ResidualBuffers(const quorvane::LpData& lp) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  rx.assign(lp.nVar + 1, nan);
  ry.assign(lp.nEq + 1, nan);
  rz.assign(lp.nIneq + 1, nan);
  rsz.assign(lp.nIneq + 1, nan);
  htvWork.assign(quorvane::addHtvWorkSize(lp.N, lp.nu, lp.ny) + 1, nan);
  normWork.assign(quorvane::normWorkSize(lp.N, lp.na, lp.nu, lp.ny) + 1, nan);
  r.rx = rx.data();
  r.ry = ry.data();
  r.rz = rz.data();
  r.rsz = rsz.data();
  // Comparisons such as <= with NaN are false, so a bound check on a scalar left unset fails.
  r.rg = r.rtk = r.mu = r.tau0 = nan;
  r.scaleEq = r.scaleIneq = r.scaleDual = r.scaleHom = nan;
}

// All draws come from one generator in the order x, y, z, s, tau, kappa; reordering them or
// changing a size alters the later values for a given seed.
Point randomPoint(std::uint32_t seed, const quorvane::LpData& lp) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> sym(-1.0, 1.0), pos(0.1, 2.0), mid(0.5, 2.0);
  Point p;
  p.x.resize(lp.nVar);
  p.y.resize(lp.nEq);
  p.z.resize(lp.nIneq);
  p.s.resize(lp.nIneq);
  for (double& e : p.x) e = sym(gen);
  for (double& e : p.y) e = sym(gen);
  // The lower limit 0.1 keeps z and s strictly positive.
  for (double& e : p.z) e = pos(gen);
  for (double& e : p.s) e = pos(gen);
  p.tau = mid(gen);
  p.kappa = mid(gen);
  return p;
}

}  // namespace qvtest
