// demo: solves a small economic MPC problem through the built plug-in file and prints the
// results. A storage unit (one state: its charge) is charged and discharged against a price that
// changes over the day; its charge must stay inside a soft band.
#include <cmath>
#include <cstdio>

#include "tests/host/mexHost.h"

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : QV_MEX_PATH;
  qvhost::Problem p;
  p.nx = 1;
  p.nu = 1;
  p.nd = 1;
  p.ny = 1;
  p.N = 24;
  p.A = {0.99};    // slow self-discharge
  p.B = {0.9};     // charging efficiency
  p.E = {-1.0};    // the demand drawn from storage
  p.C = {1.0};
  p.x0 = {5.0};
  p.uPrev = {0.0};
  for (std::size_t k = 0; k < p.N; ++k) {
    p.D.push_back(0.5 + 0.3 * std::sin(2.0 * M_PI * double(k) / 24.0));
    p.uMin.push_back(0.0);
    p.uMax.push_back(2.0);
    p.duMin.push_back(-1.0);
    p.duMax.push_back(1.0);
    p.yMin.push_back(2.0);
    p.yMax.push_back(8.0);
    p.uCost.push_back(30.0 + 20.0 * std::sin(2.0 * M_PI * (double(k) - 6.0) / 24.0));
    p.wCost.push_back(1000.0);
  }
  p.coldStart();

  qvhost::MexHost host(path);
  qvhost::Solution s;
  const qvhost::CallResult r = host.solve(p, s);
  if (!r.ok) {
    std::fprintf(stderr, "error %s: %s\n", r.id.c_str(), r.message.c_str());
    return 1;
  }
  const char* word = s.status == 1 ? "optimal"
                     : s.status == -1 ? "primal infeasible"
                     : s.status == -2 ? "dual infeasible"
                                      : "undetermined";
  std::printf("status %g (%s), %g iterations, %.3g s\n", s.status, word, s.iter, s.time);
  const std::size_t st = p.nu + p.na() + p.ny;
  double cost = 0.0;
  std::printf(" k   price   input  charge  violation\n");
  for (std::size_t k = 0; k < p.N; ++k) {
    const double u = s.x[k * st] / s.tau, x = s.x[k * st + p.nu] / s.tau,
                 w = s.x[k * st + p.nu + p.na()] / s.tau;
    cost += p.uCost[k] * u + p.wCost[k] * w;
    std::printf("%2zu %7.2f %7.3f %7.3f %10.2e\n", k, p.uCost[k], u, x, w);
  }
  std::printf("objective %.6f\n", cost);
  return s.status == 1 ? 0 : 2;
}
