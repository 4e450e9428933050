// problemFromMpc.h: the 30 inputs of a host call from a test instance, with the cold start.
#pragma once

#include "mexHost.h"
#include "tests/support/mpcData.h"

namespace qvhost {

inline Problem problemFrom(const qvtest::MpcData& m) {
  Problem p;
  p.nx = m.nx;
  p.nu = m.nu;
  p.nd = m.nd;
  p.ny = m.ny;
  p.N = m.N;
  p.A = m.A;
  p.B = m.B;
  p.E = m.E;
  p.C = m.C;
  p.D = m.D;
  p.x0 = m.x0;
  p.uPrev = m.uPrev;
  p.uMin = m.uMin;
  p.uMax = m.uMax;
  p.duMin = m.duMin;
  p.duMax = m.duMax;
  p.yMin = m.yMin;
  p.yMax = m.yMax;
  p.uCost = m.uCost;
  p.wCost = m.wCost;
  p.coldStart();
  return p;
}

}  // namespace qvhost
