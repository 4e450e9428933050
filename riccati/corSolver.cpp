// corSolver: the vector part of the Riccati recursion with the stored P, G and L, then the same
// forward substitution and multiplier pass as affSolver, operation for operation; a second
// right-hand side goes through the same passes.
#include "operators/operators.h"
#include "packedP.h"
#include "riccati.h"
#include "stagePasses.h"

namespace quorvane {

void corSolver(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
               const double* Abar, const double* Bbar, const double* const* e,
               const double* const* r, const double* const* q, double* const* P,
               double* const* p, double* v, double* const* x, double* const* u,
               double* const* G, double* const* h, double* const* L,
               double* const* lam, const RiccatiRhs* second) noexcept {
  copyMat(na, 1, q[N], p[N]);
  if (second == nullptr || !sharedPasses(na)) {
    riccatiBackward(na, nu, N, Abar, Bbar, e, r, q, P, p, v, G, h, L);
    riccatiForward(na, nu, N, xStart, Abar, Bbar, e, P, p, x, u, G, h, L, lam);
    if (second != nullptr)
      corSolver(na, nu, N, second->xStart, Abar, Bbar, second->e, second->r, second->q, P,
                second->p, second->v, second->x, second->u, G, second->h, L, second->lam);
    return;
  }
  // Two right-hand sides: each stage's P_{k+1}, G_k and L_k serve both steps in turn.
  copyMat(na, 1, second->q[N], second->p[N]);
  double abt[kModelTransposed];
  const double* ABt = transposedModel(na) ? abt : nullptr;
  if (ABt != nullptr) modelTransposed(na, nu, Abar, Bbar, abt);
  const bool packed = packedP(na, static_cast<std::uint64_t>(N));
  const std::uint64_t nP = storedP(na, packed);
  for (std::int32_t k = N - 1; k >= 0; --k) {
    LineCursor ahead;
    if (k >= kAhead) {
      ahead = aheadFactors(packed, na, nu, nP, k - kAhead, P, G, L);
      askStepVectors(na, nu, k - kAhead, e, r, q, p, h);
      askStepVectors(na, nu, k - kAhead, second->e, second->r, second->q, second->p, second->h);
    }
    riccatiVectorStep(na, nu, k, Abar, Bbar, e, r, q, P, p, v, G, h, L, packed, ABt, nullptr,
                      nullptr, packed ? &ahead : nullptr);
    riccatiVectorStep(na, nu, k, Abar, Bbar, second->e, second->r, second->q, P, second->p,
                      second->v, G, second->h, L, packed, ABt);
  }
  const RiccatiRhs first{xStart, e, r, q, p, v, x, u, h, lam};
  riccatiForwardPair(na, nu, N, Abar, Bbar, P, G, L, first, *second);
}

}  // namespace quorvane
