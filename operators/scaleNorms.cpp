// scaleNorms: the four norms of the LP data that scale the stopping tests, gathered from the stage
// matrices and the raw bounds and prices without forming F, H, g, b or c. Each routine ends with
// vMax over its candidates; scratch comes from the caller (normWorkSize doubles).
#include <algorithm>
#include <cmath>

#include "layout.h"
#include "operators.h"
#include "platform/blasCalls.h"

namespace quorvane {
namespace {

// Turns the stage matrices, bounds and prices into an array of nonnegative candidates for each
// norm, built in the caller's scratch and reduced to its largest entry. Three of the norms add
// absolute row or column sums to the matching vector entry, while the fourth takes single entries.
// Stage 0 is treated apart wherever Abar or Ubar meets xbar_0, which is data: the product moves
// into b or c and the matrix leaves the row sum. The routines share no state, so one buffer of
// normWorkSize doubles can serve them in turn. A NaN passes through absq unchanged and is then
// ignored by vMax.
inline double absq(double v) noexcept { return 0.0 > v ? 0.0 - v : v; }

}  // namespace

std::uint64_t normWorkSize(std::uint64_t N, std::uint64_t na, std::uint64_t nu,
                           std::uint64_t ny) noexcept {
  // Each term below mirrors how one routine cuts up work, so a change to the pointers or candidate
  // counts there must be matched here. For N = 10, na = 2 and nu = ny = 1 the four are 26, 63, 49
  // and 184, and 184 is returned.
  const std::uint64_t fb = 3 * na + na * N;
  const std::uint64_t hic = ny + 2 * nu + rowGroups(N, nu, ny).start[G7];
  const std::uint64_t htftg = 3 * na + nu + N * (ny + nu + na) + na;
  const std::uint64_t gbc = 2 * na + na * N + N * (8 * nu + 6 * ny) + na * N;
  return std::max(std::max(fb, hic), std::max(htftg, gbc));
}

// Row r of stage k sums the 1 of xbar_{k+1}, row r of |Bbar|, for k >= 1 row r of |Abar|, and |b|.
// With na = nu = 1, Abar = 0.5, Bbar = -2, xbar0 = 4 and Ebar*D = (1, -3), stage 0 gives |1 + 2| +
// 3 = 6 and stage 1 gives 3 + 3.5 = 6.5, the norm.
void Inorm_Fb(double* out, const double* Abar, const double* Bbar, const double* Ebar,
              const double* /*Cbar*/, const double* /*Ubar*/, const double* D,
              const double* xbar0, const double* /*uMin*/, const double* /*uMax*/,
              const double* /*duMin*/, const double* /*duMax*/, const double* /*yMin*/,
              const double* /*yMax*/, const double* /*uCost*/, const double* /*wCost*/,
              std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t nd,
              std::uint64_t /*ny*/, double* work) noexcept {
  double* rowNext = work;
  double* rowFirst = rowNext + na;
  double* ax0 = rowFirst + na;
  double* cand = ax0 + na;
  const std::uint64_t nc = na * N;
  // gemv and gemm below add to what their targets hold, so both must start at zero.
  mInit(cand, nc);
  mInit(ax0, na);
  // The 1 is the coefficient of xbar_{k+1} in its own dynamics row.
  for (std::uint64_t r = 0; r < na; ++r) rowNext[r] = rowFirst[r] = 1.0;

  blas::gemv("n", na, na, &kOne, Abar, na, xbar0, &kOne, ax0);
  for (std::uint64_t j = 0; j < nu; ++j)
    for (std::uint64_t r = 0; r < na; ++r) rowFirst[r] = absq(Bbar[r + j * na]) + rowFirst[r];
  for (std::uint64_t j = 0; j < na; ++j)
    for (std::uint64_t r = 0; r < na; ++r) rowNext[r] = absq(Abar[r + j * na]) + rowNext[r];
  for (std::uint64_t j = 0; j < nu; ++j)
    for (std::uint64_t r = 0; r < na; ++r) rowNext[r] = absq(Bbar[r + j * na]) + rowNext[r];
  // D holds one column of nd values per stage, so this fills cand with Ebar*D, stage k at k*na, in
  // a single product.
  blas::gemm("n", "n", na, N, nd, &kOne, Ebar, na, D, nd, &kOne, cand, na);

  // The stage 0 part of b is combined before the absolute value is taken, since Ebar*D and
  // Abar*xbar0 may cancel. The row sums must be added only afterwards.
  for (std::uint64_t i = 0; i < nc; ++i) cand[i] = i < na ? absq(cand[i] + ax0[i]) : absq(cand[i]);
  for (std::uint64_t k = 0; k < N; ++k) {
    const double* row = k == 0 ? rowFirst : rowNext;
    for (std::uint64_t r = 0; r < na; ++r) cand[k * na + r] = cand[k * na + r] + row[r];
  }
  *out = vMax(cand, nc);
}

// Each candidate is |c| plus the absolute row sum of H plus 1 for the identity column. The 2.0 is
// that 1 together with the unit entry of u_k or w_k. Rows of G7 sum to 1 + 1 + 0 = 2, which no
// gathered candidate falls below, so they are not formed.
void Inorm_HIc(double* out, const double* /*Abar*/, const double* /*Bbar*/, const double* /*Ebar*/,
               const double* Cbar, const double* Ubar, const double* /*D*/, const double* xbar0,
               const double* uMin, const double* uMax, const double* duMin, const double* duMax,
               const double* yMin, const double* yMax, const double* /*uCost*/,
               const double* /*wCost*/, std::uint64_t N, std::uint64_t na, std::uint64_t nu,
               std::uint64_t /*nd*/, std::uint64_t ny, double* work) noexcept {
  double* rowC = work;
  double* rowU = rowC + ny;
  double* ux0 = rowU + nu;
  double* cand = ux0 + nu;
  // At most one candidate per row of H in the groups G1..G6 (layout.h).
  const std::uint64_t nU = N * nu, nY = N * ny, nc = rowGroups(N, nu, ny).start[G7];
  mInit(work, ny + 2 * nu + nc);

  for (std::uint64_t r = 0; r < ny; ++r)
    for (std::uint64_t j = 0; j < na; ++j) rowC[r] = rowC[r] + absq(Cbar[r + j * ny]);
  for (std::uint64_t r = 0; r < nu; ++r)
    for (std::uint64_t j = 0; j < na; ++j) rowU[r] = rowU[r] + absq(Ubar[r + j * nu]);
  blas::gemv("n", nu, na, &kOne, Ubar, nu, xbar0, &kOne, ux0);

  // A row whose bound is infinite is not in the LP and is not gathered.
  double* c = cand;
  // c advances only for finite bounds, so the candidates lie packed and c - cand is their count.
  // The position in cand therefore does not identify a row.
  for (std::uint64_t i = 0; i < nU; ++i)
    if (!std::isinf(uMax[i])) *c++ = absq(uMax[i]) + 2.0;
  for (std::uint64_t i = 0; i < nU; ++i)
    if (!std::isinf(uMin[i])) *c++ = absq(uMin[i]) + 2.0;
  // For i < nu the Ubar term sits in c, so rowU is not added. With duMax = 1, ux0 = -3 and rowU =
  // 0.5, stage 0 gives |1 - 3| + 2 = 4, and a later stage gives 1 + 2.5 = 3.5.
  for (std::uint64_t i = 0; i < nU; ++i)
    if (!std::isinf(duMax[i]))
      *c++ = i < nu ? absq(duMax[i] + ux0[i]) + 2.0 : absq(duMax[i]) + (rowU[i % nu] + 2.0);
  // c is -duMin - Ubar*xbar0 here, whose absolute value equals that of duMin + ux0, so the sign is
  // dropped.
  for (std::uint64_t i = 0; i < nU; ++i)
    if (!std::isinf(duMin[i]))
      *c++ = i < nu ? absq(duMin[i] + ux0[i]) + 2.0 : absq(duMin[i]) + (rowU[i % nu] + 2.0);
  for (std::uint64_t i = 0; i < nY; ++i)
    if (!std::isinf(yMax[i])) *c++ = absq(yMax[i]) + (rowC[i % ny] + 2.0);
  for (std::uint64_t i = 0; i < nY; ++i)
    if (!std::isinf(yMin[i])) *c++ = absq(yMin[i]) + (rowC[i % ny] + 2.0);
  *out = vMax(cand, static_cast<std::uint64_t>(c - cand));
}

// Works on columns of H and F, because a row of [H' F' g] is one variable's column plus its price.
// The states have no price, so their candidates are column sums alone.
void Inorm_HtFtg(double* out, const double* Abar, const double* Bbar, const double* /*Ebar*/,
                 const double* Cbar, const double* Ubar, const double* /*D*/,
                 const double* /*xbar0*/, const double* uMin, const double* uMax,
                 const double* duMin, const double* duMax, const double* yMin,
                 const double* yMax, const double* uCost, const double* wCost,
                 std::uint64_t N, std::uint64_t na, std::uint64_t nu, std::uint64_t /*nd*/,
                 std::uint64_t ny, double* work) noexcept {
  double* colA = work;
  double* colB = colA + na;
  double* colC = colB + nu;
  double* colU = colC + na;
  double* cand = colU + na;
  const std::uint64_t nU = N * nu, nY = N * ny;
  mInit(work, 3 * na + nu);

  for (std::uint64_t j = 0; j < na; ++j)
    for (std::uint64_t r = 0; r < na; ++r) colA[j] = colA[j] + absq(Abar[r + j * na]);
  for (std::uint64_t j = 0; j < nu; ++j)
    for (std::uint64_t r = 0; r < na; ++r) colB[j] = colB[j] + absq(Bbar[r + j * na]);
  for (std::uint64_t j = 0; j < na; ++j)
    for (std::uint64_t r = 0; r < ny; ++r) colC[j] = colC[j] + absq(Cbar[r + j * ny]);
  for (std::uint64_t j = 0; j < na; ++j)
    for (std::uint64_t r = 0; r < nu; ++r) colU[j] = colU[j] + absq(Ubar[r + j * nu]);

  bool anyAbsent = false;
  // The !anyAbsent test in the loop condition also protects the result: without it, a later finite
  // bound would overwrite a true already found.
  for (const double* v : {uMin, uMax, duMin, duMax})
    for (std::uint64_t i = 0; i < nU && !anyAbsent; ++i) anyAbsent = std::isinf(v[i]);
  for (const double* v : {yMin, yMax})
    for (std::uint64_t i = 0; i < nY && !anyAbsent; ++i) anyAbsent = std::isinf(v[i]);

  double* c = cand;
  if (!anyAbsent) {
    // With every bound finite, w_k appears in G5, G6 and G7, hence 3, and u_k in G1 to G4, hence
    // 4, besides its column of Bbar. The state sum counts Ubar twice for G3 and G4 and Cbar twice
    // for G5 and G6. It does not depend on the stage, so na candidates are enough; the last state
    // lacks the Abar and Ubar terms and cannot exceed them.
    for (std::uint64_t i = 0; i < nY; ++i) *c++ = absq(wCost[i]) + 3.0;
    for (std::uint64_t i = 0; i < nU; ++i) *c++ = absq(uCost[i]) + (colB[i % nu] + 4.0);
    for (std::uint64_t j = 0; j < na; ++j)
      *c++ = ((2.0 * colU[j] + 1.0) + 2.0 * colC[j]) + colA[j];
    *out = vMax(cand, nY + nU + na);
    return;
  }

  // With absent rows (infinite bounds) the column sums differ from stage to stage: each column
  // counts only the rows that are in the LP. One candidate per column of every stage.
  const auto in = [](double v) { return std::isinf(v) ? 0.0 : 1.0; };
  // The G7 row has no bound input and is always present, hence the fixed 1. If yMax is infinite
  // and yMin finite, the count is 0 + 1 + 1 = 2.
  for (std::uint64_t i = 0; i < nY; ++i) *c++ = absq(wCost[i]) + ((in(yMax[i]) + in(yMin[i])) + 1.0);
  for (std::uint64_t i = 0; i < nU; ++i)
    *c++ = absq(uCost[i]) +
           (colB[i % nu] + (((in(uMax[i]) + in(uMin[i])) + in(duMax[i])) + in(duMin[i])));
  for (std::uint64_t k = 0; k < N; ++k)
    for (std::uint64_t j = 0; j < na; ++j) {
      // State xbar_{k+1} meets Cbar in the output rows of block k, but Abar and Ubar in the rows
      // of block k + 1. The bounds are indexed accordingly, and the k + 1 < N tests keep the last
      // stage from reading past duMax and duMin.
      double sum = k + 1 < N ? 1.0 + colA[j] : 1.0;  // Abar: the dynamics of the next stage
      for (std::uint64_t r = 0; r < ny; ++r)
        sum += absq(Cbar[r + j * ny]) * (in(yMax[k * ny + r]) + in(yMin[k * ny + r]));
      if (k + 1 < N)
        for (std::uint64_t l = 0; l < nu; ++l)
          sum += absq(Ubar[l + j * nu]) *
                 (in(duMax[(k + 1) * nu + l]) + in(duMin[(k + 1) * nu + l]));
      *c++ = sum;
    }
  *out = vMax(cand, static_cast<std::uint64_t>(c - cand));
}

// Takes the largest single magnitude in g, b and c, with no matrix row sums added. The zero
// entries, g for the states and c for G7, are not gathered because they cannot raise a maximum of
// absolute values.
void Inorm_gtbtct(double* out, const double* Abar, const double* /*Bbar*/, const double* Ebar,
                  const double* /*Cbar*/, const double* Ubar, const double* D, const double* xbar0,
                  const double* uMin, const double* uMax, const double* duMin,
                  const double* duMax, const double* yMin, const double* yMax,
                  const double* uCost, const double* wCost, std::uint64_t N, std::uint64_t na,
                  std::uint64_t nu, std::uint64_t nd, std::uint64_t ny, double* work) noexcept {
  double* ax0 = work;
  double* ux0 = ax0 + na;
  double* ed = ux0 + na;
  double* cand = ed + na * N;
  const std::uint64_t nU = N * nu, nY = N * ny, nE = na * N;
  mInit(work, 2 * na + nE);

  blas::gemv("n", na, na, &kOne, Abar, na, xbar0, &kOne, ax0);
  blas::gemv("n", nu, na, &kOne, Ubar, nu, xbar0, &kOne, ux0);
  blas::gemm("n", "n", na, N, nd, &kOne, Ebar, na, D, nd, &kOne, ed, na);

  // Infinite bounds stand for absent rows, whose c is not part of the LP.
  const auto bound = [](double*& to, double v) {
    if (!std::isinf(v)) *to++ = absq(v);
  };
  double* c = cand;
  for (std::uint64_t i = 0; i < nU; ++i) bound(c, uMax[i]);
  for (std::uint64_t i = 0; i < nU; ++i) bound(c, uMin[i]);
  for (std::uint64_t i = 0; i < nU; ++i) *c++ = absq(uCost[i]);
  for (std::uint64_t i = 0; i < nY; ++i) bound(c, yMax[i]);
  for (std::uint64_t i = 0; i < nY; ++i) bound(c, yMin[i]);
  for (std::uint64_t i = 0; i < nY; ++i) *c++ = absq(wCost[i]);
  // An infinite bound stays infinite after a finite ux0 is added, so testing the sum still drops
  // the absent rows of stage 0.
  for (std::uint64_t i = 0; i < nU; ++i) bound(c, i < nu ? duMax[i] + ux0[i] : duMax[i]);
  for (std::uint64_t i = 0; i < nU; ++i) bound(c, i < nu ? duMin[i] + ux0[i] : duMin[i]);
  // These are the entries of b. The equality rows have no bounds that could remove them, so all nE
  // are kept.
  for (std::uint64_t i = 0; i < nE; ++i) *c++ = i < na ? absq(ed[i] + ax0[i]) : absq(ed[i]);
  *out = vMax(cand, static_cast<std::uint64_t>(c - cand));
}

}  // namespace quorvane
