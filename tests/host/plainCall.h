// plainCall.h: one test instance set up for the plain C++ entry. The inputs point into the
// instance and into the starting point and result vectors held here: the cold start, tolerances
// 1e-8, maxIter 100 and eta 0.99, which a caller may change in `in` and in the vectors before
// solving. The instance must outlive the call object.
#pragma once

#include <cstddef>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/support/mpcData.h"

namespace qvhost {

struct PlainCall {
  quorvane::Dims d{};
  std::vector<double> xInit, yInit, zInit, sInit, x, y, z, s;
  double tau = 0, kappa = 0, iter = 0, status = 0;
  quorvane::Inputs in{};
  quorvane::Results out{};
  char message[512] = {0};
  bool dimsOk = false;

  explicit PlainCall(const qvtest::MpcData& m) {
    dimsOk = quorvane::makeDims(d, m.nx, m.nu, m.nd, m.ny, m.N, message, sizeof message) ==
             quorvane::Outcome::ok;
    xInit.assign(d.nVar, 0.0);
    yInit.assign(d.nEq, 0.0);
    zInit.assign(d.nIneq, 1.0);
    sInit.assign(d.nIneq, 1.0);
    x.resize(d.nVar);
    y.resize(d.nEq);
    z.resize(d.nIneq);
    s.resize(d.nIneq);
    in = quorvane::Inputs{m.A.data(),    m.B.data(),     m.E.data(),     m.C.data(),
                          m.D.data(),    m.x0.data(),    m.uPrev.data(), m.uMin.data(),
                          m.uMax.data(), m.duMin.data(), m.duMax.data(), m.yMin.data(),
                          m.yMax.data(), m.uCost.data(), m.wCost.data(), nullptr,
                          nullptr,       nullptr,        nullptr,        1.0,
                          1.0,           100,            1e-8,           1e-8,
                          1e-8,          1e-8,           1e-8,           1e-8,
                          0.99};
    out = quorvane::Results{x.data(), y.data(), z.data(), s.data(), &tau, &kappa, &iter, &status};
  }
  PlainCall(const PlainCall&) = delete;
  PlainCall& operator=(const PlainCall&) = delete;

  // Solves from the starting point now in xInit, yInit, zInit, sInit.
  quorvane::Outcome solve() {
    in.xInit = xInit.data();
    in.yInit = yInit.data();
    in.zInit = zInit.data();
    in.sInit = sInit.data();
    return quorvane::solve(d, in, out, message, sizeof message);
  }
};

}  // namespace qvhost
