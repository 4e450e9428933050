// mexHost.h: a small MEX host for tests and the demo. It dlopens the built plug-in file, builds
// the 30 inputs with the stand-in matrix library, calls mexFunction and reads the nine results.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "operators/layout.h"
#include "tests/mxstub/mxStub.h"

namespace qvhost {

// One problem as the 30 inputs hold it (column-major, shapes as the plug-in documents them).
struct Problem {
  std::size_t nx = 0, nu = 0, nd = 0, ny = 0, N = 0;
  std::vector<double> A, B, E, C, D, x0, uPrev, uMin, uMax, duMin, duMax, yMin, yMax, uCost, wCost;
  std::vector<double> xInit, yInit, zInit, sInit;
  std::optional<double> Nvalue;  // input 16 when set, else N
  double tauInit = 1.0, kappaInit = 1.0, maxIter = 100.0;
  double tolEq = 1e-8, tolIneq = 1e-8, tolDual = 1e-8, tolHom = 1e-8, tolGap = 1e-8,
         tolTau = 1e-8, eta = 0.99;

  [[nodiscard]] std::size_t na() const { return nx + nu; }
  [[nodiscard]] std::size_t nVar() const { return quorvane::primalLength(N, na(), nu, ny); }
  [[nodiscard]] std::size_t nEq() const { return quorvane::equalityLength(N, na()); }
  [[nodiscard]] std::size_t nIneq() const { return quorvane::inequalityLength(N, nu, ny); }
  // x = 0, y = 0, z = s = 1, tau = kappa = 1.
  void coldStart();
};

// The 1/1/1/1 example with N = 2 (bounds on every side, prices of both signs), from the cold
// start: a problem small enough to follow by hand.
Problem tinyProblem();

// The nine results, copied out of the host's arrays.
struct Solution {
  std::vector<double> x, y, z, s;
  double tau = 0, kappa = 0, iter = 0, status = 0, time = 0;
};

struct CallResult {
  bool ok = false;
  std::string id, message;
  std::vector<mxArray*> out;  // nlhs (at least 1) arrays, owned by the caller of call()
};

class MexHost {
 public:
  explicit MexHost(const std::string& path);
  ~MexHost();
  MexHost(const MexHost&) = delete;
  MexHost& operator=(const MexHost&) = delete;

  // Calls mexFunction with these inputs and nlhs result slots.
  CallResult call(const std::vector<const mxArray*>& in, int nlhs);
  // Builds the 30 inputs of p, calls with nine results, copies them out and releases everything.
  // On an error, ok is false and id/message tell why.
  CallResult solve(const Problem& p, Solution& s);

 private:
  void* handle_ = nullptr;
  MexEntry entry_ = nullptr;
};

// The 30 inputs of p as new arrays (the caller destroys them).
std::vector<mxArray*> makeInputs(const Problem& p);
mxArray* makeMatrix(std::size_t m, std::size_t n, const std::vector<double>& data);
void destroyAll(std::vector<mxArray*>& v);
std::vector<double> values(const mxArray* a);

}  // namespace qvhost
