// lpFixture: a horizon problem packed as the gateway packs it, with the driver's view of it
// (LpData) and residual buffers, for the driver tests.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/driver.h"
#include "mpcData.h"
#include "referenceLp.h"
#include "stageBuffers.h"

namespace qvtest {

// The packed stage data and g, b, c of one model; lp points into this object, so it stays put.
class PackedLp {
 public:
  explicit PackedLp(const qvtest::MpcData& data);
  PackedLp(const PackedLp&) = delete;
  PackedLp& operator=(const PackedLp&) = delete;

  qvtest::MpcData m;
  qvtest::StageBuffers stage;
  quorvane::LpData lp{};
};

// Residual buffers and the driver's scratch, every entry NaN so that an entry left unwritten
// shows up.
class ResidualBuffers {
 public:
  explicit ResidualBuffers(const quorvane::LpData& lp);
  ResidualBuffers(const ResidualBuffers&) = delete;
  ResidualBuffers& operator=(const ResidualBuffers&) = delete;

  std::vector<double> rx, ry, rz, rsz, htvWork, normWork;
  quorvane::Residuals r{};
};

// An iterate held in vectors.
struct Point {
  std::vector<double> x, y, z, s;
  double tau = 1.0, kappa = 1.0;
  quorvane::Iterate iterate() { return {x.data(), y.data(), z.data(), s.data(), &tau, &kappa}; }
};

// x, y random in [-1, 1], z, s in [0.1, 2], tau and kappa in [0.5, 2].
Point randomPoint(std::uint32_t seed, const quorvane::LpData& lp);

}  // namespace qvtest
