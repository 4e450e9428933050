// test_reference: checks of the test support itself: the explicit LP against hand-written
// small cases, simulated trajectories against the LP, and GLPK against Clp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "mpcData.h"
#include "referenceLp.h"
#include "referenceSolvers.h"

namespace qvtest {
namespace {

// ---------------------------------------------------------------------------------
// Helpers

std::string describe(const Shape& s) { return ::testing::PrintToString(s); }

MpcData make(const Shape& s) { return randomMpc(s); }

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
    return sum;
}

// Row i of M*x - rhs divided by max(floor, sum_j |M_ij x_j| + |rhs_i|): the residual
// relative to the size of the terms it is made of. A floor of 1 makes it absolute for
// rows whose terms are all tiny (a w of 1e-12 in -w <= 0).
std::vector<double> relativeResidual(const std::vector<Triplet>& M, std::uint64_t nRows,
                                     const std::vector<double>& x, const std::vector<double>& rhs,
                                     double floor = 1e-300) {
    std::vector<double> r(nRows, 0.0), scale(nRows, 0.0);
    for (const Triplet& t : M) {
        r[t.row] += t.val * x[t.col];
        scale[t.row] += std::fabs(t.val * x[t.col]);
    }
    for (std::uint64_t i = 0; i < nRows; ++i)
        r[i] = (r[i] - rhs[i]) / std::max(floor, scale[i] + std::fabs(rhs[i]));
    return r;
}

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (double e : v) m = std::max(m, std::fabs(e));
    return m;
}

double maxOf(const std::vector<double>& v) {
    double m = -HUGE_VAL;
    for (double e : v) m = std::max(m, e);
    return m;
}

bool relClose(double a, double b, double tol) {
    return std::fabs(a - b) <= tol * std::max({1.0, std::fabs(a), std::fabs(b)});
}

// ---------------------------------------------------------------------------------
// Hand-written small cases: every entry of F, H, b, c and g written out.

struct LayoutCase {
    const char* name;
    MpcData data;
    std::uint64_t nVar, nEq, nIneq;
    std::vector<Triplet> F, H;  // all non-zeros
    std::vector<double> b, c, g;
};

MpcData smallData(std::uint64_t nx, std::uint64_t nu, std::uint64_t nd, std::uint64_t ny, std::uint64_t N) {
    MpcData m;
    m.nx = nx;
    m.nu = nu;
    m.nd = nd;
    m.ny = ny;
    m.N = N;
    return m;
}

// One state, input, disturbance and output, two stages:
// x = [u0, x1, p1, w0, u1, x2, p2, w1], p_k the stored previous input.
LayoutCase scalarCase() {
    MpcData m = smallData(1, 1, 1, 1, 2);
    m.A = {0.5};
    m.B = {2};
    m.E = {3};
    m.C = {7};
    m.D = {17, 19};
    m.x0 = {11};
    m.uPrev = {13};
    m.uMin = {-1, -2};
    m.uMax = {3, 4};
    m.duMin = {-5, -6};
    m.duMax = {8, 9};
    m.yMin = {-10, -12};
    m.yMax = {14, 15};
    m.uCost = {21, 22};
    m.wCost = {23, 24};
    LayoutCase t{"scalar", m, 8, 4, 14, {}, {}, {}, {}, {}};
    t.F = {{0, 0, 2},   {0, 1, -1},                                  // 2 u0 - x1
           {1, 0, 1},   {1, 2, -1},                                  // u0 - p1
           {2, 1, 0.5}, {2, 4, 2},  {2, 5, -1},                      // 0.5 x1 + 2 u1 - x2
           {3, 4, 1},   {3, 6, -1}};                                 // u1 - p2
    t.b = {-(0.5 * 11 + 3 * 17), 0, -3 * 19, 0};
    t.H = {{0, 0, 1},   {1, 4, 1},                                   // G1
           {2, 0, -1},  {3, 4, -1},                                  // G2
           {4, 0, 1},   {5, 4, 1},  {5, 2, -1},                      // G3
           {6, 0, -1},  {7, 4, -1}, {7, 2, 1},                       // G4
           {8, 1, 7},   {8, 3, -1}, {9, 5, 7},   {9, 7, -1},         // G5
           {10, 1, -7}, {10, 3, -1}, {11, 5, -7}, {11, 7, -1},       // G6
           {12, 3, -1}, {13, 7, -1}};                                // G7
    // [uMax_0, uMax_1, -uMin_0, -uMin_1, duMax_0 + uPrev, duMax_1, -duMin_0 - uPrev,
    //  -duMin_1, yMax_0, yMax_1, -yMin_0, -yMin_1, 0, 0]
    t.c = {3, 4, 1, 2, 8 + 13, 9, 5 - 13, 6, 14, 15, 10, 12, 0, 0};
    t.g = {21, 0, 0, 23, 22, 0, 0, 24};
    return t;
}

// Two of everything, two stages; unsymmetric matrices so that a transposed block shows.
// Stage 0: u0 = 0..1, x1 = 2..3, p1 = 4..5, w0 = 6..7; stage 1 adds 8.
LayoutCase blockCase() {
    MpcData m = smallData(2, 2, 2, 2, 2);
    m.A = {1, 3, 2, 4};           // [1 2; 3 4]
    m.B = {5, 7, 6, 8};           // [5 6; 7 8]
    m.E = {0.5, 1, 0.25, 2};      // [0.5 0.25; 1 2]
    m.C = {9, 11, 10, 12};        // [9 10; 11 12]
    m.D = {1, 2, 3, 4};           // d0 = [1; 2], d1 = [3; 4]
    m.x0 = {1, -1};
    m.uPrev = {2, 3};
    m.uMin = {-1, -2, -3, -4};
    m.uMax = {5, 6, 7, 8};
    m.duMin = {-0.1, -0.2, -0.3, -0.4};
    m.duMax = {0.5, 0.6, 0.7, 0.8};
    m.yMin = {-9, -10, -11, -12};
    m.yMax = {13, 14, 15, 16};
    m.uCost = {1, 2, 3, 4};
    m.wCost = {100, 200, 300, 400};
    LayoutCase t{"block", m, 16, 8, 28, {}, {}, {}, {}, {}};
    t.F = {{0, 0, 5}, {0, 1, 6}, {0, 2, -1},                                   // B u0 - x1
           {1, 0, 7}, {1, 1, 8}, {1, 3, -1},
           {2, 0, 1}, {2, 4, -1},                                              // u0 - p1
           {3, 1, 1}, {3, 5, -1},
           {4, 2, 1}, {4, 3, 2}, {4, 8, 5}, {4, 9, 6}, {4, 10, -1},            // A x1 + B u1 - x2
           {5, 2, 3}, {5, 3, 4}, {5, 8, 7}, {5, 9, 8}, {5, 11, -1},
           {6, 8, 1}, {6, 12, -1},                                             // u1 - p2
           {7, 9, 1}, {7, 13, -1}};
    // A x0 = [-1; -1], E d0 = [1; 5], E d1 = [2.5; 11].
    t.b = {1 - 1, 1 - 5, 0, 0, -2.5, -11, 0, 0};
    t.H = {{0, 0, 1},   {1, 1, 1},   {2, 8, 1},   {3, 9, 1},                   // G1
           {4, 0, -1},  {5, 1, -1},  {6, 8, -1},  {7, 9, -1},                  // G2
           {8, 0, 1},   {9, 1, 1},   {10, 8, 1},  {10, 4, -1}, {11, 9, 1}, {11, 5, -1},   // G3
           {12, 0, -1}, {13, 1, -1}, {14, 8, -1}, {14, 4, 1},  {15, 9, -1}, {15, 5, 1},   // G4
           {16, 2, 9},  {16, 3, 10}, {16, 6, -1},                              // G5
           {17, 2, 11}, {17, 3, 12}, {17, 7, -1},
           {18, 10, 9}, {18, 11, 10}, {18, 14, -1},
           {19, 10, 11}, {19, 11, 12}, {19, 15, -1},
           {20, 2, -9},  {20, 3, -10}, {20, 6, -1},                            // G6
           {21, 2, -11}, {21, 3, -12}, {21, 7, -1},
           {22, 10, -9}, {22, 11, -10}, {22, 14, -1},
           {23, 10, -11}, {23, 11, -12}, {23, 15, -1},
           {24, 6, -1}, {25, 7, -1}, {26, 14, -1}, {27, 15, -1}};              // G7
    t.c = {5, 6, 7, 8,                          // G1
           1, 2, 3, 4,                          // G2
           0.5 + 2, 0.6 + 3, 0.7, 0.8,          // G3
           0.1 - 2, 0.2 - 3, 0.3, 0.4,          // G4
           13, 14, 15, 16,                      // G5
           9, 10, 11, 12,                       // G6
           0, 0, 0, 0};                         // G7
    t.g = {1, 2, 0, 0, 0, 0, 100, 200, 3, 4, 0, 0, 0, 0, 300, 400};
    return t;
}

std::vector<double> denseOf(const std::vector<Triplet>& M, std::uint64_t nRows, std::uint64_t nCols) {
    SparseLp tmp;
    tmp.nEq = nRows;
    tmp.nVar = nCols;
    tmp.F = M;
    return denseF(tmp);
}

TEST(ReferenceLp, HandWrittenCasesMatchEntryByEntry) {
    for (const LayoutCase& t : {scalarCase(), blockCase()}) {
        SCOPED_TRACE(t.name);
        const SparseLp lp = buildLp(t.data);
        ASSERT_EQ(lp.nVar, t.nVar);
        ASSERT_EQ(lp.nEq, t.nEq);
        ASSERT_EQ(lp.nIneq, t.nIneq);
        // All data are small integers or short binary fractions: exact comparison.
        EXPECT_EQ(lp.b, t.b);
        EXPECT_EQ(lp.c, t.c);
        EXPECT_EQ(lp.g, t.g);

        const std::vector<double> F = denseF(lp), Fexp = denseOf(t.F, t.nEq, t.nVar);
        const std::vector<double> H = denseH(lp), Hexp = denseOf(t.H, t.nIneq, t.nVar);
        for (std::uint64_t j = 0; j < t.nVar; ++j) {
            for (std::uint64_t i = 0; i < t.nEq; ++i)
                EXPECT_EQ(F[i + j * t.nEq], Fexp[i + j * t.nEq]) << "F(" << i << ", " << j << ")";
            for (std::uint64_t i = 0; i < t.nIneq; ++i)
                EXPECT_EQ(H[i + j * t.nIneq], Hexp[i + j * t.nIneq]) << "H(" << i << ", " << j << ")";
        }
        EXPECT_EQ(lp.F.size(), t.F.size()) << "F holds zeros or duplicates";
        EXPECT_EQ(lp.H.size(), t.H.size()) << "H holds zeros or duplicates";
    }
}

TEST(ReferenceLp, MultiplyAgreesWithDenseAndItsTranspose) {
    const MpcData m = randomMpc(21, 3, 2, 2, 2, 4);
    const SparseLp lp = buildLp(m);
    const std::vector<double> Fd = denseF(lp);
    std::vector<double> x(lp.nVar), y(lp.nEq);
    for (std::uint64_t j = 0; j < lp.nVar; ++j) x[j] = std::sin(1.0 + static_cast<double>(j));
    for (std::uint64_t i = 0; i < lp.nEq; ++i) y[i] = std::cos(2.0 + static_cast<double>(i));
    const std::vector<double> Fx = multiply(lp.F, lp.nEq, lp.nVar, x);
    const std::vector<double> Fty = multiply(lp.F, lp.nEq, lp.nVar, y, true);
    for (std::uint64_t i = 0; i < lp.nEq; ++i) {
        double v = 0.0;
        for (std::uint64_t j = 0; j < lp.nVar; ++j) v += Fd[i + j * lp.nEq] * x[j];
        EXPECT_NEAR(Fx[i], v, 1e-12 * (1.0 + std::fabs(v)));
    }
    EXPECT_NEAR(dot(Fx, y), dot(x, Fty), 1e-12 * (1.0 + std::fabs(dot(Fx, y))));
}

// ---------------------------------------------------------------------------------
// Generated instances

const Shape kShapes[] = {
    named("scalar", 1).states(1).inputs(1).disturbances(1).outputs(1).horizon(2),
    named("ordinary", 2).states(4).inputs(2).disturbances(2).outputs(3).horizon(20),
    // one trajectory, G1..G4 empty
    named("noInputs", 3).states(3).inputs(0).disturbances(1).outputs(2).horizon(10),
    // no w, G5..G7 empty
    named("noOutputs", 4).states(3).inputs(2).disturbances(1).outputs(0).horizon(10),
    // the augmented state is the previous input
    named("noStates", 5).states(0).inputs(2).disturbances(1).outputs(1).horizon(10),
    named("noDisturbances", 6).states(2).inputs(1).disturbances(0).outputs(1).horizon(8),
    named("oneStage", 7).states(3).inputs(2).disturbances(2).outputs(2).horizon(1),
    named("longHorizon", 8).states(4).inputs(2).disturbances(2).outputs(2).horizon(200),
    named("sixStates", 9).states(6).inputs(3).disturbances(2).outputs(4).horizon(50),
    named("equalityRowsOnly", 10).states(2).inputs(0).disturbances(1).outputs(0).horizon(5),
};

TEST(RandomMpc, SameSeedSameInstanceAndSoundData) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(describe(s));
        const MpcData m = make(s), again = make(s);
        Shape other = s;
        other.seed += 1000;
        const MpcData different = make(other);
        EXPECT_EQ(m.A, again.A);
        EXPECT_EQ(m.D, again.D);
        EXPECT_EQ(m.uCost, again.uCost);
        EXPECT_EQ(m.yMax, again.yMax);
        EXPECT_TRUE(m.A != different.A || m.x0 != different.x0 || m.uCost != different.uCost);

        ASSERT_EQ(m.A.size(), s.nx * s.nx);
        ASSERT_EQ(m.B.size(), s.nx * s.nu);
        ASSERT_EQ(m.E.size(), s.nx * s.nd);
        ASSERT_EQ(m.C.size(), s.ny * s.nx);
        ASSERT_EQ(m.D.size(), s.nd * s.N);
        ASSERT_EQ(m.x0.size(), s.nx);
        ASSERT_EQ(m.uPrev.size(), s.nu);
        for (const std::vector<double>* v : {&m.uMin, &m.uMax, &m.duMin, &m.duMax, &m.uCost})
            ASSERT_EQ(v->size(), s.nu * s.N);
        for (const std::vector<double>* v : {&m.yMin, &m.yMax, &m.wCost})
            ASSERT_EQ(v->size(), s.ny * s.N);

        for (std::uint64_t k = 0; k < s.N; ++k) {
            for (std::uint64_t i = 0; i < s.nu; ++i) {
                const std::uint64_t e = i + k * s.nu;
                EXPECT_LT(m.uMin[e], m.uPrev[i]);
                EXPECT_LT(m.uPrev[i], m.uMax[e]);
                EXPECT_LT(m.uMin[e], 0.0);
                EXPECT_GT(m.uMax[e], 0.0);
                EXPECT_LT(m.duMin[e], 0.0);
                EXPECT_GT(m.duMax[e], 0.0);
            }
            for (std::uint64_t i = 0; i < s.ny; ++i) {
                const std::uint64_t e = i + k * s.ny;
                EXPECT_LT(m.yMin[e], m.yMax[e]);
                EXPECT_GE(m.wCost[e], 100.0);
                EXPECT_LE(m.wCost[e], 1000.0);
            }
        }
    }
}

// A is normal with spectral radius 0.9, so ||A^k||_2 = 0.9^k and
// 0.9^k <= ||A^k||_F <= sqrt(nx)*0.9^k.
TEST(RandomMpc, StateMatrixHasSpectralRadiusPointNine) {
    for (std::uint64_t nx : {1u, 2u, 3u, 6u, 9u}) {
        for (std::uint32_t seed : {11u, 12u, 13u}) {
            SCOPED_TRACE("nx=" + std::to_string(nx) + " seed=" + std::to_string(seed));
            const MpcData m = randomMpc(seed, nx, 1, 1, 1, 1);
            std::vector<double> P(nx * nx, 0.0), T(nx * nx);
            for (std::uint64_t i = 0; i < nx; ++i) P[i + i * nx] = 1.0;
            const int k = 40;
            for (int step = 0; step < k; ++step) {
                std::fill(T.begin(), T.end(), 0.0);
                for (std::uint64_t j = 0; j < nx; ++j)
                    for (std::uint64_t p = 0; p < nx; ++p)
                        for (std::uint64_t i = 0; i < nx; ++i) T[i + j * nx] += m.A[i + p * nx] * P[p + j * nx];
                P.swap(T);
            }
            const double fro = std::sqrt(dot(P, P));
            const double rk = std::pow(0.9, k);
            EXPECT_GE(fro, rk * (1.0 - 1e-9));
            EXPECT_LE(fro, std::sqrt(static_cast<double>(nx)) * rk * (1.0 + 1e-9));
        }
    }
}

TEST(RandomMpc, PricesTurnNegativeOverALongHorizon) {
    const MpcData m = randomMpc(31, 3, 4, 1, 1, 200);
    EXPECT_LT(*std::min_element(m.uCost.begin(), m.uCost.end()), 0.0);
    EXPECT_GT(*std::max_element(m.uCost.begin(), m.uCost.end()), 0.0);
}

// A feasible input sequence gives a point with F x = b and H x <= c; pushing one
// input over its bound breaks exactly the G1 row of that input and stage.
TEST(Simulate, FeasibleTrajectorySatisfiesTheLp) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(describe(s));
        const MpcData m = make(s);
        const SparseLp lp = buildLp(m);
        const std::vector<double> u = feasibleInputs(m, s.seed + 7);
        const std::vector<double> x = simulate(m, u);
        ASSERT_EQ(x.size(), lp.nVar);
        EXPECT_LE(maxAbs(relativeResidual(lp.F, lp.nEq, x, lp.b)), 1e-12);
        if (lp.nIneq > 0) {
            EXPECT_LE(maxOf(relativeResidual(lp.H, lp.nIneq, x, lp.c)), 1e-12);
        }

        if (s.nu == 0) continue;
        const std::uint64_t k = s.N / 2, i = s.nu - 1, e = i + k * s.nu;
        std::vector<double> over(u);
        over[e] = m.uMax[e] + 0.25;
        const std::vector<double> xo = simulate(m, over);
        EXPECT_LE(maxAbs(relativeResidual(lp.F, lp.nEq, xo, lp.b)), 1e-12);
        const std::vector<double> h = multiply(lp.H, lp.nIneq, lp.nVar, xo);
        EXPECT_NEAR(h[e] - lp.c[e], 0.25, 1e-12);  // G1 row of (k, i)
    }
}

// ---------------------------------------------------------------------------------
// Reference solvers

struct Solver {
    const char* name;
    RefResult (*solve)(const SparseLp&);
};

const Solver kSolvers[] = {
    {"glpk", [](const SparseLp& lp) { return solveGlpk(lp); }},
    {"clp-dual", [](const SparseLp& lp) { return solveClp(lp, false); }},
    {"clp-barrier", [](const SparseLp& lp) { return solveClp(lp, true); }},
};

// Primal feasibility, dual feasibility and zero gap of an optimal result, each
// relative to the size of its terms.
void expectOptimalityConditions(const SparseLp& lp, const RefResult& r) {
    ASSERT_EQ(r.x.size(), lp.nVar);
    ASSERT_EQ(r.y.size(), lp.nEq);
    ASSERT_EQ(r.z.size(), lp.nIneq);
    EXPECT_LE(maxAbs(relativeResidual(lp.F, lp.nEq, r.x, lp.b, 1.0)), 1e-8);
    if (lp.nIneq > 0) {
        EXPECT_LE(maxOf(relativeResidual(lp.H, lp.nIneq, r.x, lp.c, 1.0)), 1e-8);
    }
    // g + F'y + H'z = 0, measured against the largest of |g|, |F'y|, |H'z|.
    const std::vector<double> Fty = multiply(lp.F, lp.nEq, lp.nVar, r.y, true);
    const std::vector<double> Htz = multiply(lp.H, lp.nIneq, lp.nVar, r.z, true);
    double worst = 0.0;
    for (std::uint64_t j = 0; j < lp.nVar; ++j) {
        const double scale = std::max({1.0, std::fabs(lp.g[j]), std::fabs(Fty[j]), std::fabs(Htz[j])});
        worst = std::max(worst, std::fabs(lp.g[j] + Fty[j] + Htz[j]) / scale);
    }
    EXPECT_LE(worst, 1e-8);
    const double zScale = std::max(1.0, maxAbs(r.z));
    for (double zi : r.z) EXPECT_GE(zi, -1e-9 * zScale);
    EXPECT_TRUE(relClose(dot(lp.g, r.x), r.objective, 1e-9)) << dot(lp.g, r.x) << " vs " << r.objective;
    const double dualObjective = -(dot(lp.b, r.y) + dot(lp.c, r.z));
    EXPECT_TRUE(relClose(dualObjective, r.objective, 1e-7)) << dualObjective << " vs " << r.objective;
}

TEST(ReferenceSolvers, AgreeOnRandomInstances) {
    for (const Shape& s : kShapes) {
        SCOPED_TRACE(describe(s));
        const MpcData m = make(s);
        const SparseLp lp = buildLp(m);
        const std::vector<double> xFeasible = simulate(m, feasibleInputs(m, s.seed));
        std::vector<double> objectives;
        for (const Solver& solver : kSolvers) {
            SCOPED_TRACE(solver.name);
            const RefResult r = solver.solve(lp);
            ASSERT_EQ(r.status, RefStatus::Optimal);
            expectOptimalityConditions(lp, r);
            // No better than optimal: a feasible trajectory costs at least as much.
            EXPECT_LE(r.objective, dot(lp.g, xFeasible) + 1e-9 * std::fabs(r.objective));
            // Without inputs the trajectory is fixed and so is its cost.
            if (s.nu == 0) {
                const double fixed = dot(lp.g, simulate(m, {}));
                EXPECT_TRUE(relClose(r.objective, fixed, 1e-9)) << r.objective << " vs " << fixed;
            }
            objectives.push_back(r.objective);
        }
        for (std::size_t i = 1; i < objectives.size(); ++i)
            EXPECT_TRUE(relClose(objectives[i], objectives[0], 1e-7))
                << kSolvers[i].name << " " << objectives[i] << " vs glpk " << objectives[0];
    }
}

// With rate bounds and output band far out of reach, each input sits at the end of
// its box that its price favours and no w is paid. (A simplex may leave w at -1e-12,
// which the large wCost turns into about 1e-9 of the objective.)
TEST(ReferenceSolvers, LooseInstanceHasClosedFormOptimum) {
    MpcData m = randomMpc(41, 3, 2, 2, 2, 30);
    std::fill(m.duMin.begin(), m.duMin.end(), -10.0);
    std::fill(m.duMax.begin(), m.duMax.end(), 10.0);
    std::fill(m.yMin.begin(), m.yMin.end(), -1e6);
    std::fill(m.yMax.begin(), m.yMax.end(), 1e6);
    double expected = 0.0;
    for (std::size_t e = 0; e < m.uCost.size(); ++e)
        expected += std::min(m.uCost[e] * m.uMin[e], m.uCost[e] * m.uMax[e]);
    const SparseLp lp = buildLp(m);
    for (const Solver& solver : kSolvers) {
        SCOPED_TRACE(solver.name);
        const RefResult r = solver.solve(lp);
        ASSERT_EQ(r.status, RefStatus::Optimal);
        EXPECT_TRUE(relClose(r.objective, expected, 1e-8)) << r.objective << " vs " << expected;
    }
}

// One family of instances, three outcomes.
TEST(ReferenceSolvers, ReportInfeasibleAndUnbounded) {
    struct Case {
        const char* name;
        void (*perturb)(MpcData&);
        RefStatus expected;
    };
    const Case cases[] = {
        {"as generated", [](MpcData&) {}, RefStatus::Optimal},
        {"uMin > uMax in stage 3",
         [](MpcData& m) {
             const std::uint64_t e = 1 + 3 * m.nu;
             m.uMin[e] = m.uMax[e] + 0.1;
         },
         RefStatus::Infeasible},
        {"rate bounds cannot reach the box",
         [](MpcData& m) {
             // Stage 2 demands u_2 >= uPrev + 1, but three changes of at most 0.3 reach
             // only uPrev + 0.9.
             for (std::uint64_t k = 0; k < m.N; ++k) m.duMax[k * m.nu] = 0.3;
             m.uMin[2 * m.nu] = m.uPrev[0] + 1.0;
             m.uMax[2 * m.nu] = m.uPrev[0] + 2.0;
         },
         RefStatus::Infeasible},
        {"negative wCost", [](MpcData& m) { m.wCost[1 + 4 * m.ny] = -5.0; }, RefStatus::Unbounded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpcData m = randomMpc(51, 3, 2, 1, 2, 8);
        c.perturb(m);
        const SparseLp lp = buildLp(m);
        for (const Solver& solver : kSolvers) {
            SCOPED_TRACE(solver.name);
            EXPECT_EQ(solver.solve(lp).status, c.expected);
        }
    }
}

}  // namespace
}  // namespace qvtest

#ifdef QV_CLP_ISOLATED
// The private LU routines that stand in for LAPACK inside Clp's factorisation.
extern "C" {
void qvCoinDgetrf(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void qvCoinDgetrs(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda,
                  const int* ipiv, double* b, const int* ldb, int* info);
}

namespace qvtest {
namespace {

TEST(CoinLapack, FactorAndSolveBothWays) {
    const int n = 7, lda = 9, nrhs = 2, ldb = 8;  // padded leading dimensions
    std::vector<double> a(lda * n, 99.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) a[i + j * lda] = std::sin(1.0 + i + 3.0 * j) + (i == (j + 3) % n ? 0.5 : 0.0);
    const std::vector<double> a0(a);
    std::vector<int> ipiv(n);
    int info = -1;
    qvCoinDgetrf(&n, &n, a.data(), &lda, ipiv.data(), &info);
    ASSERT_EQ(info, 0);
    for (const char* trans : {"N", "T"}) {
        SCOPED_TRACE(trans);
        std::vector<double> b(ldb * nrhs, 0.0);
        for (int r = 0; r < nrhs; ++r)
            for (int i = 0; i < n; ++i) b[i + r * ldb] = std::cos(0.5 * i + r);
        const std::vector<double> b0(b);
        qvCoinDgetrs(trans, &n, &nrhs, a.data(), &lda, ipiv.data(), b.data(), &ldb, &info);
        ASSERT_EQ(info, 0);
        for (int r = 0; r < nrhs; ++r)
            for (int i = 0; i < n; ++i) {
                double v = 0.0;  // (A or A') * x
                for (int j = 0; j < n; ++j)
                    v += (*trans == 'N' ? a0[i + j * lda] : a0[j + i * lda]) * b[j + r * ldb];
                EXPECT_NEAR(v, b0[i + r * ldb], 1e-12);
            }
    }
}

TEST(CoinLapack, ReportsAZeroPivot) {
    const int n = 3;
    std::vector<double> a = {1, 2, 3, 2, 4, 6, 0, 1, 5};  // second column twice the first
    std::vector<int> ipiv(n);
    int info = 0;
    qvCoinDgetrf(&n, &n, a.data(), &n, ipiv.data(), &info);
    EXPECT_EQ(info, 2);
}

}  // namespace
}  // namespace qvtest
#endif
