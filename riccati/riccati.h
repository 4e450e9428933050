// riccati.h: the stage-structured Newton system, solved by a backward Riccati recursion with
// Cholesky factors of the nu x nu input blocks (affSolver), re-solved with the stored factors
// (corSolver), and the reduced direction in the LP's own vector layout (cDir).
#pragma once

#include <cstdint>

#include "operators/carver.h"

namespace quorvane {

// The stage problem both solvers solve, with Abar = [A 0; 0 0] and Bbar = [B; I]:
//   x_0 = xStart,  x_{k+1} = Abar x_k + Bbar u_k + e_k                      k < N
//   R_k u_k + S_k x_k + Bbar' lam_{k+1} = -r_k                             k < N
//   Q_k x_k + S_k' u_k + Abar' lam_{k+1} - lam_k = -q_k                    k < N
//   Q_N x_N - lam_N = -q_N
// by the backward recursion P_N = Q_N, p_N = q_N and, for k = N-1 down to 0,
//   L_k L_k' = R_k + Bbar' P_{k+1} Bbar          (Cholesky, lower)
//   G_k = L_k^{-1} (S_k + Bbar' P_{k+1} Abar)
//   h_k = L_k^{-1} (r_k + Bbar' (p_{k+1} + P_{k+1} e_k))
//   P_k = Q_k + Abar' P_{k+1} Abar - G_k' G_k
//   p_k = q_k + Abar' (p_{k+1} + P_{k+1} e_k) - G_k' h_k
// then u_k = -L_k^{-T} (G_k x_k + h_k) forward and lam_k = p_k + P_k x_k.

// The right-hand side (xStart, e, r, q) of one stage problem and what a solve writes for it
// besides the factors: p, h, the solution x, u, lam (tables of stage pointers as below) and
// the scratch v (na).
struct RiccatiRhs {
  const double* xStart;
  const double* const* e;
  const double* const* r;
  const double* const* q;
  double* const* p;
  double* v;
  double* const* x;
  double* const* u;
  double* const* h;
  double* const* lam;
};

// Factorise and solve. Per-stage items are tables of stage pointers (N or N+1 entries):
// read e, Q (N+1), S, R, r, q (N+1); written P, p (N+1), x (N+1), u, G, h, L, lam (N+1).
// For stages of order up to small::kOwnBlocks only the entries of Q_k (k < N) on and below the
// diagonal matter (those above it may hold anything); Q_N is read whole.
// P_k is written in full (na*na), or for stages of order kPackedP..small::kOwnBlocks on long
// horizons (packedP(na, N), packedP.h) as its lower triangle packed by columns (na*(na+1)/2 of
// its entry).
// PA (na*na; 3*na*na for packed stages, the last two for their full P_{k+1}, P_k), PB (na*nu)
// and v (na) are scratch. Only the leading nx x nx block of Abar and the
// first nx rows of Bbar are read. Returns false, with the factors and the solution incomplete,
// when an input block R_k + Bbar'P_{k+1}Bbar is not positive definite (dpotrf's info > 0).
// A non-null second is a further right-hand side solved with the same factors in the same call:
// for stages of order na >= 32 its vector step of stage k follows the factorisation of stage k
// and one forward pass carries both; smaller stages give it passes of its own afterwards. It gets
// the bits a corSolver call would give it after this call; the first right-hand side gets the
// bits it gets alone. second's stores must not overlap the first's.
// A source of the Q_k that forms them where the stage reads them: form(ctx, k, Qk) writes Q_k of
// stage k (1 <= k < N) into Qk (na*na; the entries a stage reads, as the Q table would hold
// them). Q_0 and Q_N are still read from the table.
struct StageQ {
  void (*form)(const void* ctx, std::uint64_t k, double* Qk) noexcept;
  const void* ctx;
  double* Qk;
};

bool affSolver(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
               const double* Abar, const double* Bbar, const double* const* e,
               const double* const* Q, const double* const* S, const double* const* R,
               const double* const* r, const double* const* q, double* PA, double* PB,
               double* const* P, double* const* p, double* v, double* const* x, double* const* u,
               double* const* G, double* const* h, double* const* L, double* const* lam,
               const RiccatiRhs* second = nullptr, const StageQ* formQ = nullptr) noexcept;

// Solve for a new right-hand side (xStart, e, r, q) with the P (full or packed, as affSolver
// writes them), G, L of the last affSolver call, which are only read; p, h and the solution are rewritten. A non-null second is solved in the
// same call (in the same passes for na >= 32, as affSolver), with the bits a corSolver call of
// its own would give it.
void corSolver(std::uint64_t na, std::uint64_t nu, std::int32_t N, const double* xStart,
               const double* Abar, const double* Bbar, const double* const* e,
               const double* const* r, const double* const* q, double* const* P,
               double* const* p, double* v, double* const* x, double* const* u,
               double* const* G, double* const* h, double* const* L,
               double* const* lam, const RiccatiRhs* second = nullptr) noexcept;

// The stores of the Riccati solver and of cDir, obtained once by the entry (riccatiCarve), not
// initialised.
// Every store lies stage after stage; the tables hold the address of each stage of their store.
struct RiccatiWork {
  double* redW;      // N*ny    reduced slack right-hand side
  double* xStore;    // na      x_0 (x_1..x_N lie in cDir's xr)
  double* lamStore;  // na      lam_0 (lam_1..lam_N lie in cDir's yr)
  double* rStore;    // N*nu
  double* qStore;    // (N+1)*na
  double* xStart;    // na, zero after every factorising call
  double* PA;        // na*na (3*na*na for packed stages)
  double* PB;        // na*nu
  // The factors, nP + N*(nu*na + nu*nu + nP) with nP = na*na (packed stages: na*(na+1)/2):
  // P_0, then stage after stage G_k, L_k, P_{k+1}.
  double* factorStore;
  double* pStore;    // (N+1)*na
  double* v;         // na
  double* hStore;    // N*nu
  double* SStore;    // N*nu*na
  double* QStore;    // (N+1)*na*na; a stage-wise store (riccatiCarve): 2*na*na, Q_0 then Q_N
  double* RStore;    // N*nu*nu
  // scratch of one stage in cDir
  double* cOut;   // ny
  double* cRate;  // nu
  double* wElim;  // ny
  double* wProj;  // ny
  // stage tables: N entries for e, S, R, r, u, G, h, L; N+1 for Q, q, x, lam, P, p. Those of e,
  // x, u and lam have no store of their own: cDir aims them at its ty, xr and yr (x_0 and lam_0
  // at xStore and lamStore), so the passes read e_k from ty and write the solution where cDir
  // returns it.
  const double** eT;
  double** QT;
  double** ST;
  double** RT;
  double** rT;
  double** qT;
  double** xT;
  double** uT;
  double** GT;
  double** hT;
  double** LT;
  double** lamT;
  double** PT;
  double** pT;
  // The second right-hand side of a two-column cDir call: its own copies of the stores above
  // that are not factors (the same sizes), and their tables.
  struct Column {
    double* redW;
    double* xStore;
    double* lamStore;
    double* rStore;
    double* qStore;
    double* pStore;
    double* hStore;
    double* v;
    const double** eT;
    double** rT;
    double** qT;
    double** xT;
    double** uT;
    double** hT;
    double** lamT;
    double** pT;
  } second;
};

// The entries of RiccatiWork::factorStore at horizon N, stage order na, nu inputs.
std::uint64_t factorEntries(std::uint64_t N, std::uint64_t na, std::uint64_t nu) noexcept;

// Lays RiccatiWork out over cv: the stores as one packed run, then the tables, which it fills.
// Over a counting carver (null base) it only counts, and every pointer is null.
// With stagewiseQ the Q store holds Q_0 and Q_N only (QT[0] = QStore, QT[N] = QStore + na*na,
// the entries between null): for callers whose factorising cDir calls all hand a formQ, which
// forms the other Q_k where the recursion reads them. A long horizon then keeps no N blocks of
// na*na that nothing reads.
void riccatiCarve(RiccatiWork& rw, Carver& cv, std::uint64_t N, std::uint64_t na,
                  std::uint64_t nu, std::uint64_t ny, bool stagewiseQ = false) noexcept;

// Solve F'*yr + H'*(W*(H*xr + tz)) = tx, F*xr = -ty with W = diag of the weights W[0..6]
// (the seven row groups of zOverS, layout.h) and the stage blocks built from them (auxMatrices).
// M (N*na*ny, auxMatrices' Cbar' diag(W6 - W5)) and Ddiag (N*ny) are read from the arguments
// (where formedM(N, na, ny), packedP.h, the entries of M_k are formed from Cbar and the weights
// where they are used, as auxMatrices would form them, and M is not read: it may be null there);
// R_k, Q_k and S_k are read where
// the recursion reads them: the caller forms them in the Riccati stores rw.RStore (N*nu*nu),
// rw.QStore + na*na (stages 1..N of the Q store, N*na*na; of a stage-wise store, Q_N alone)
// and rw.SStore (N*nu*na) before a factorising call. Stage 0 of rw.QStore is set to zero here.
// *reuseFactors == 0 factorises; any other value reuses the factors of the last factorising call
// and reads none of R, Q, S. Returns false when the factorisation failed (see affSolver); xr and
// yr are then not written.
//
// A non-null second is a further right-hand side (tx, ty, tz) of the same system, solved into
// its xr, yr in the same call, with the factors as the factorising call forms them or with the
// stored ones (affSolver's and corSolver's second; rw.second holds its stores), the right-hand
// sides formed and the solutions recovered in the same stage loops. Each gets the bits a call of
// its own would give it (the second's own call reusing the factors). On a failed factorisation
// neither is written. formQ: the factorising call's Q_k of stages 1..N-1 come from it (affSolver's
// formQ) and are not read from rw.QStore; over a stage-wise Q store every factorising call must
// hand one.
struct ReducedRhs {
  double* xr;
  double* yr;
  const double* tx;
  const double* ty;
  const double* tz;
};
bool cDir(double* xr, double* yr, const double* tx, const double* ty, const double* tz,
          const double* Abar, const double* Bbar, const double* Cbar, const double* Ubar,
          std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t ny,
          const double* const W[7], const double* M, const double* Ddiag, const RiccatiWork& rw,
          const std::int32_t* reuseFactors, const ReducedRhs* second = nullptr,
          const StageQ* formQ = nullptr) noexcept;

}  // namespace quorvane
