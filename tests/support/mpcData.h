// mpcData: the caller's data of one horizon problem, and seeded random instances of it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qvtest {

// The model x+ = A*x + B*u + E*d with outputs C*x, and everything the caller passes
// for one solve. Every matrix is column-major as MATLAB stores it; for the stage-wise
// arrays, column k belongs to stage k.
struct MpcData {
    std::uint64_t nx = 0, nu = 0, nd = 0, ny = 0, N = 0;

    std::vector<double> A;      // nx x nx
    std::vector<double> B;      // nx x nu
    std::vector<double> E;      // nx x nd
    std::vector<double> C;      // ny x nx
    std::vector<double> D;      // nd x N, disturbance forecast d_k
    std::vector<double> x0;     // nx, current state
    std::vector<double> uPrev;  // nu, input of the stage before the horizon
    std::vector<double> uMin, uMax;    // nu x N, input box
    std::vector<double> duMin, duMax;  // nu x N, bounds on u_k - u_{k-1}
    std::vector<double> yMin, yMax;    // ny x N, soft output band
    std::vector<double> uCost;  // nu x N, price per unit of input
    std::vector<double> wCost;  // ny x N, penalty per unit of band violation
};

// A reproducible random instance shaped like a plant an engineer would control:
//   - A = Q*T*Q' with Q random orthogonal and T block-diagonal with rotation blocks
//     and real poles, all of modulus in [0.5, 0.9] and the largest exactly 0.9
//     (for nx >= 1), so the plant is stable and may oscillate;
//   - B, C standard normal, E normal with deviation 0.5, x0 standard normal;
//   - D: one sinusoid per disturbance (amplitude 0.5..1.5, period 8..40 stages);
//   - a time-varying input box that always contains an inner box [lo, hi] with
//     lo <= -0.5 < 0 < 0.5 <= hi, uPrev inside 0.8*[lo, hi];
//   - time-varying rate bounds with duMin_k <= -0.1 < 0.1 <= duMax_k;
//   - an output band of half-width 0.2..1 around a sinusoidal reference;
//   - wCost uniform in [100, 1000];
//   - uCost = offset + amplitude*sin(...), offset 0.2..1, amplitude 0.5..1.5, so
//     prices turn negative in some stages.
// The problem is feasible (u_k = uPrev for all k is one solution) and bounded.
// Only std::mt19937's raw output is used, through hand-written transforms, so the
// random draws are the same with every standard library; sin, cos and log may still
// differ in the last bit between maths libraries (glibc and MinGW's do), so an
// instance is bit-for-bit the same only with the same maths library.
MpcData randomMpc(std::uint32_t seed,
                  std::uint64_t nx, std::uint64_t nu, std::uint64_t nd,
                  std::uint64_t ny, std::uint64_t N);

// One row of a table of test shapes: a seed and the dimensions of randomMpc, and a
// name for the row (the test's name in parameterised suites, shown in failure traces).
// Rows are written field by field, so a zero reads as what it is and a field added
// later cannot shift the others:
//   named("noInputs", 23).states(3).inputs(0).disturbances(1).outputs(2).horizon(5)
// Every dimension not set is zero. A row starts only from named(), or from unseeded()
// for a table whose instances take their seeds elsewhere: there is no positional
// {seed, nx, nu, nd, ny, N} form.
class Shape {
public:
    std::uint32_t seed = 0;
    std::uint64_t nx = 0, nu = 0, nd = 0, ny = 0, N = 0;
    const char* name = "";
    bool seeded = true;  // false from unseeded(): seed is 0 and means nothing

    constexpr Shape states(std::uint64_t n) const { Shape s = *this; s.nx = n; return s; }
    constexpr Shape inputs(std::uint64_t n) const { Shape s = *this; s.nu = n; return s; }
    constexpr Shape disturbances(std::uint64_t n) const { Shape s = *this; s.nd = n; return s; }
    constexpr Shape outputs(std::uint64_t n) const { Shape s = *this; s.ny = n; return s; }
    constexpr Shape horizon(std::uint64_t n) const { Shape s = *this; s.N = n; return s; }

private:
    constexpr Shape(const char* rowName, std::uint32_t rowSeed, bool hasSeed)
        : seed(rowSeed), name(rowName), seeded(hasSeed) {}
    friend constexpr Shape named(const char* name, std::uint32_t seed);
    friend constexpr Shape unseeded(const char* name);
};
// A named row with every dimension zero, to be filled by the setters above.
constexpr Shape named(const char* name, std::uint32_t seed) { return Shape(name, seed, true); }
// A row of dimensions only, for tables that seed each instance themselves (several seeds per
// row, or one per horizon); it prints without a seed.
constexpr Shape unseeded(const char* name) { return Shape(name, 0, false); }
// The instance of a seeded row.
inline MpcData randomMpc(const Shape& s) {
    return randomMpc(s.seed, s.nx, s.nu, s.nd, s.ny, s.N);
}
// What gtest prints for a shape (test names and failure messages).
inline void PrintTo(const Shape& s, std::ostream* os) {
    if (s.name[0] != '\0') *os << s.name << ": ";
    if (s.seeded) *os << "seed " << s.seed << " ";
    *os << "nx " << s.nx << " nu " << s.nu << " nd " << s.nd << " ny " << s.ny << " N " << s.N;
}
// The name generator of parameterised suites over named shapes.
struct ShapeName {
    template <class Info>
    std::string operator()(const Info& info) const { return info.param.name; }
};

// A random input sequence (nu x N, column k = u_k) that respects every input box and
// every rate bound of `data`: a random walk with steps inside the rate bounds, kept
// inside the intersection of all stage boxes. Precondition: that intersection
// contains uPrev and every rate interval contains 0 (true for randomMpc instances).
std::vector<double> feasibleInputs(const MpcData& data, std::uint32_t seed);

}  // namespace qvtest
