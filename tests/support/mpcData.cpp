// mpcData: seeded random horizon problems and feasible input sequences for them.
#include "mpcData.h"

#include "random.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace qvtest {
namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

std::vector<double> normalMatrix(Rng& rng, std::uint64_t rows, std::uint64_t cols, double sigma) {
    std::vector<double> m(rows * cols);
    for (double& v : m) v = sigma * rng.normal();
    return m;
}

// Random orthogonal n x n matrix: modified Gram-Schmidt on the columns of a
// normal matrix (column-major).
std::vector<double> randomOrthogonal(Rng& rng, std::uint64_t n) {
    std::vector<double> q = normalMatrix(rng, n, n, 1.0);
    for (std::uint64_t j = 0; j < n; ++j) {
        double* qj = &q[j * n];
        for (std::uint64_t p = 0; p < j; ++p) {
            const double* qp = &q[p * n];
            double dot = 0.0;
            for (std::uint64_t i = 0; i < n; ++i) dot += qp[i] * qj[i];
            for (std::uint64_t i = 0; i < n; ++i) qj[i] -= dot * qp[i];
        }
        double norm = 0.0;
        for (std::uint64_t i = 0; i < n; ++i) norm += qj[i] * qj[i];
        norm = std::sqrt(norm);
        for (std::uint64_t i = 0; i < n; ++i) qj[i] /= norm;
    }
    return q;
}

// A = Q*T*Q': T block-diagonal with 2x2 blocks r*[cos -sin; sin cos] (a complex pole
// pair of modulus r) and 1x1 blocks +-r. A is normal, so its eigenvalues are those of
// T and its spectral radius is the largest r, which is 0.9.
std::vector<double> stableMatrix(Rng& rng, std::uint64_t n) {
    std::vector<double> t(n * n, 0.0);
    for (std::uint64_t i = 0; i < n;) {
        const double r = (i == 0) ? 0.9 : rng.uniform(0.5, 0.9);
        if (n - i >= 2 && rng.uniform() < 0.6) {
            const double theta = rng.uniform(0.1, 1.2);
            t[i + i * n] = r * std::cos(theta);
            t[(i + 1) + i * n] = r * std::sin(theta);
            t[i + (i + 1) * n] = -r * std::sin(theta);
            t[(i + 1) + (i + 1) * n] = r * std::cos(theta);
            i += 2;
        } else {
            t[i + i * n] = rng.uniform() < 0.5 ? -r : r;
            i += 1;
        }
    }
    const std::vector<double> q = randomOrthogonal(rng, n);
    std::vector<double> qt(n * n, 0.0);  // Q*T
    for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t p = 0; p < n; ++p)
            for (std::uint64_t i = 0; i < n; ++i) qt[i + j * n] += q[i + p * n] * t[p + j * n];
    std::vector<double> a(n * n, 0.0);  // (Q*T)*Q'
    for (std::uint64_t j = 0; j < n; ++j)
        for (std::uint64_t p = 0; p < n; ++p)
            for (std::uint64_t i = 0; i < n; ++i) a[i + j * n] += qt[i + p * n] * q[j + p * n];
    return a;
}

// rows x N array whose row i is offset_i + amp_i*sin(2*pi*k/period_i + phase_i).
std::vector<double> sinusoids(Rng& rng, std::uint64_t rows, std::uint64_t N,
                              double offLo, double offHi, double ampLo, double ampHi) {
    std::vector<double> out(rows * N);
    for (std::uint64_t i = 0; i < rows; ++i) {
        const double offset = rng.uniform(offLo, offHi);
        const double amp = rng.uniform(ampLo, ampHi);
        const double period = rng.uniform(8.0, 40.0);
        const double phase = rng.uniform(0.0, kTwoPi);
        for (std::uint64_t k = 0; k < N; ++k)
            out[i + k * rows] = offset + amp * std::sin(kTwoPi * static_cast<double>(k) / period + phase);
    }
    return out;
}

}  // namespace

MpcData randomMpc(std::uint32_t seed,
                  std::uint64_t nx, std::uint64_t nu, std::uint64_t nd,
                  std::uint64_t ny, std::uint64_t N) {
    Rng rng(seed);
    MpcData m;
    m.nx = nx;
    m.nu = nu;
    m.nd = nd;
    m.ny = ny;
    m.N = N;

    m.A = stableMatrix(rng, nx);
    m.B = normalMatrix(rng, nx, nu, 1.0);
    m.E = normalMatrix(rng, nx, nd, 0.5);
    m.C = normalMatrix(rng, ny, nx, 1.0);
    m.x0 = normalMatrix(rng, nx, 1, 1.0);
    m.D = sinusoids(rng, nd, N, 0.0, 0.0, 0.5, 1.5);

    // Input box: stage k widens the inner box [lo_i, hi_i] by a random margin.
    m.uPrev.resize(nu);
    m.uMin.resize(nu * N);
    m.uMax.resize(nu * N);
    m.duMin.resize(nu * N);
    m.duMax.resize(nu * N);
    for (std::uint64_t i = 0; i < nu; ++i) {
        const double lo = -rng.uniform(0.5, 1.0);
        const double hi = rng.uniform(0.5, 1.0);
        m.uPrev[i] = 0.8 * rng.uniform(lo, hi);
        for (std::uint64_t k = 0; k < N; ++k) {
            m.uMin[i + k * nu] = lo - rng.uniform(0.0, 0.5);
            m.uMax[i + k * nu] = hi + rng.uniform(0.0, 0.5);
            m.duMin[i + k * nu] = -rng.uniform(0.1, 0.5);
            m.duMax[i + k * nu] = rng.uniform(0.1, 0.5);
        }
    }

    // Output band around a sinusoidal reference.
    const std::vector<double> yRef = sinusoids(rng, ny, N, -0.5, 0.5, 0.0, 1.5);
    m.yMin.resize(ny * N);
    m.yMax.resize(ny * N);
    m.wCost.resize(ny * N);
    for (std::uint64_t i = 0; i < ny; ++i) {
        const double halfWidth = rng.uniform(0.2, 0.9);
        for (std::uint64_t k = 0; k < N; ++k) {
            const double h = halfWidth + rng.uniform(0.0, 0.1);
            m.yMin[i + k * ny] = yRef[i + k * ny] - h;
            m.yMax[i + k * ny] = yRef[i + k * ny] + h;
            m.wCost[i + k * ny] = rng.uniform(100.0, 1000.0);
        }
    }

    m.uCost = sinusoids(rng, nu, N, 0.2, 1.0, 0.5, 1.5);
    return m;
}

std::vector<double> feasibleInputs(const MpcData& data, std::uint32_t seed) {
    Rng rng(seed);
    const std::uint64_t nu = data.nu, N = data.N;
    std::vector<double> u(nu * N);
    for (std::uint64_t i = 0; i < nu; ++i) {
        double lo = -HUGE_VAL, hi = HUGE_VAL;  // intersection of all stage boxes
        for (std::uint64_t k = 0; k < N; ++k) {
            lo = std::max(lo, data.uMin[i + k * nu]);
            hi = std::min(hi, data.uMax[i + k * nu]);
        }
        double prev = data.uPrev[i];  // in [lo, hi]
        for (std::uint64_t k = 0; k < N; ++k) {
            // Clamping into [lo, hi] moves the point back towards prev, so the change
            // stays between 0 and the step and hence inside the rate bounds; the 0.9
            // keeps a margin against rounding.
            const double step = rng.uniform(0.9 * data.duMin[i + k * nu], 0.9 * data.duMax[i + k * nu]);
            const double next = std::min(std::max(prev + step, lo), hi);
            u[i + k * nu] = next;
            prev = next;
        }
    }
    return u;
}

}  // namespace qvtest
