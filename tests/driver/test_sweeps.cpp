// test_sweeps: the iteration's sweeps over the rows of s and z (trialGap, correctorRows,
// slackRows) against plain loops that take the rows one at a time, bit for bit: lengths that
// leave every remainder of the lane groups, absent rows, a zero step length, and weights that
// are not a number.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "driver/driver.h"

namespace {

// Runs each sweep and a plain reference loop on equal copies of the same generated rows and
// compares the results by their bits. Every block rebuilds its rows from the case, so the in-place
// updates of one sweep cannot reach the next. The reference loops fix the order of operations as
// well as the formulas, because regrouping a sum or replacing a reciprocal by a division can
// change the last bit.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Unlike ==, this tells +0 from -0 and accepts two NaNs with equal bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
void expectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  // A length mismatch leaves this helper at once, before the loop can read past the shorter
  // vector.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(sameBits(a[i], b[i])) << i;
}

enum class Absent { none, everyThird, first, all };
struct SweepCase {
  std::uint64_t n;
  Absent absent;
  double alphaP, alphaD;
  bool nanFirstWeight;  // the first row in the LP lands on s = z = 0
};

struct Rows {
  std::vector<double> z, s, rsz, rz, dz, c, t1, weights;
  std::vector<std::uint8_t> absent;
};

Rows makeRows(const SweepCase& sc) {
  // The seed depends on the length alone, so repeated calls for one case give identical rows.
  std::mt19937 gen(static_cast<std::uint32_t>(91 + sc.n));
  std::uniform_real_distribution<double> pos(0.01, 3.0), any(-2.0, 2.0);
  Rows r;
  const std::uint64_t n = sc.n;
  r.z.resize(n);
  r.s.resize(n);
  r.rsz.resize(n);
  r.rz.resize(n);
  r.dz.resize(n);
  r.c.resize(n);
  // Both output arrays start at 5, so an entry that a sweep skips differs from the reference,
  // which writes every row.
  r.t1.assign(n, 5.0);
  r.weights.assign(n, 5.0);
  r.absent.assign(n, 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    r.z[i] = pos(gen);
    r.s[i] = pos(gen);
    r.rsz[i] = any(gen);
    r.rz[i] = any(gen);
    r.dz[i] = any(gen);
    r.c[i] = any(gen);
    const bool a = sc.absent == Absent::all || (sc.absent == Absent::first && i == 0) ||
                   (sc.absent == Absent::everyThird && i % 3 == 1);
    if (a) {
      r.absent[i] = 1;
      r.z[i] = 0.0;
      r.s[i] = 1.0;
    }
  }
  if (sc.nanFirstWeight) {
    std::uint64_t f = 0;
    while (f < n && r.absent[f] != 0) ++f;
    if (f < n) {  // s + alphaP ds and z + alphaD dz both land on zero: weight 0/0
      // Take z = 2, s = 1 and both lengths 0.5: dz = -4 and rsz = -4 - 4 = -8, so ds = (rsz - s
      // dz)/z = -2, and s and z both step to 0. Both lengths must be nonzero here.
      r.dz[f] = -r.z[f] / sc.alphaD;
      r.rsz[f] = r.s[f] * r.dz[f] - r.z[f] * r.s[f] / sc.alphaP;
    }
  }
  return r;
}

// The result only points into r, so r must outlive it, and later changes to r's s and z show
// through. A null flag pointer stands for no absent rows.
quorvane::SlackStep slackStep(const Rows& r, const SweepCase& sc) {
  return {r.z.data(), r.s.data(), r.rsz.data(), r.dz.data(),
          sc.absent == Absent::none ? nullptr : r.absent.data()};
}

const SweepCase kCases[] = {
    {0, Absent::none, 0.7, 0.4, false},       {1, Absent::none, 0.7, 0.4, false},
    {3, Absent::everyThird, 0.9, 0.8, false}, {4, Absent::none, 0.0, 0.5, false},
    {5, Absent::first, 0.6, 0.0, false},      {7, Absent::none, 1.0, 1.0, false},
    {8, Absent::everyThird, 0.3, 0.9, false}, {9, Absent::all, 0.5, 0.5, false},
    {13, Absent::none, 0.8, 0.2, true},       {14, Absent::first, 0.4, 0.6, true},
    {31, Absent::everyThird, 0.95, 0.9, false}, {70, Absent::none, 0.99, 0.97, false},
};

class Sweeps : public testing::TestWithParam<SweepCase> {};

TEST_P(Sweeps, GiveTheBitsOfTheRowByRowLoops) {
  const SweepCase sc = GetParam();
  const double aP = sc.alphaP, aD = sc.alphaD;

  // trialGap
  {
    const Rows r = makeRows(sc);
    const quorvane::SlackStep ds = slackStep(r, sc);
    double want = 0.0;
    for (std::uint64_t j = 0; j < sc.n; ++j) {
      // A zero length bypasses the product, since zero times an infinite or NaN step would be NaN.
      const double sj = aP != 0.0 ? r.s[j] + aP * ds(j) : r.s[j];
      const double zj = aD != 0.0 ? r.z[j] + aD * r.dz[j] : r.z[j];
      // Floating-point addition is not associative, so the products are added strictly in row
      // order.
      want = want + sj * zj;
    }
    EXPECT_TRUE(sameBits(quorvane::trialGap(sc.n, ds, aP, aD), want));
  }

  // correctorRows
  {
    Rows r = makeRows(sc), w = r;
    const double sigmaMu = 0.0123, oneMinus = 0.77;
    for (std::uint64_t j = 0; j < sc.n; ++j) {
      const bool absent = sc.absent != Absent::none && w.absent[j] != 0;
      // An absent row has z = 0, so this is infinite there; the selections below keep it out of
      // dsj and t1.
      const double inv = 1.0 / w.z[j];
      const double dsj = absent ? 0.0 : inv * (w.rsz[j] - w.s[j] * w.dz[j]);
      const double rsz = (w.rsz[j] - w.dz[j] * dsj) + sigmaMu, rz = oneMinus * w.rz[j];
      w.rsz[j] = rsz;
      w.rz[j] = rz;
      // Uses the new rsz and rz, not the values the row came in with.
      w.t1[j] = absent ? 0.0 : inv * rsz + rz;
    }
    quorvane::correctorRows({sc.n, r.z.data(), r.s.data(), r.dz.data(),
                             sc.absent == Absent::none ? nullptr : r.absent.data(),
                             r.rsz.data(), r.rz.data(), r.t1.data(), sigmaMu, oneMinus});
    expectSameBits(r.rsz, w.rsz);
    expectSameBits(r.rz, w.rz);
    expectSameBits(r.t1, w.t1);
  }

  // slackRows
  {
    Rows r = makeRows(sc), w = r;
    // The loop overwrites w's s and z, so the reference step is taken from an untouched copy.
    const Rows before = r;
    const quorvane::SlackStep dsBefore = slackStep(before, sc);
    double sz = 0.0, cz = 0.0;
    quorvane::stage::MaxAbs maxNew;
    // Both sides begin with 0.25 already recorded, so slackRows must extend the running maximum
    // and not restart it.
    maxNew.add(0.25);
    quorvane::WeightSpread spread;
    for (std::uint64_t j = 0; j < sc.n; ++j) {
      double sj = w.s[j] + aP * dsBefore(j), zj = w.z[j] + aD * w.dz[j];
      // Written this way, the clamp lifts negative rounding leftovers to zero but lets a NaN
      // through, because its comparison is false.
      sj = sj < 0.0 ? 0.0 : sj;
      zj = zj < 0.0 ? 0.0 : zj;
      w.s[j] = sj;
      w.z[j] = zj;
      sz = sz + sj * zj;
      cz = cz + w.c[j] * zj;
      // Adding 0.0 turns the -0 that arises when s or z is zero into +0, a difference the bit
      // comparison would notice.
      w.rsz[j] = ((-1.0 * zj) * sj) + 0.0;
      maxNew.add(sj);
      maxNew.add(zj);
      const double wj = zj / sj;
      w.weights[j] = wj;
      // An absent row still gets its weight stored, but it must not influence the spread.
      if (sc.absent == Absent::none || w.absent[j] == 0) spread.add(wj);
    }
    const quorvane::SlackStep ds = slackStep(r, sc);  // reads r's s and z as they were
    // The two sums start as NaN, so slackRows has to set them; adding to what it finds would leave
    // NaN.
    quorvane::SlackRows u{sc.n, &ds, r.c.data(), r.dz.data(), r.s.data(), r.z.data(),
                          r.rsz.data(), r.weights.data(), aP, aD, kNaN, kNaN, {}, {}};
    u.maxNew.add(0.25);
    quorvane::slackRows(u);
    expectSameBits(r.s, w.s);
    expectSameBits(r.z, w.z);
    expectSameBits(r.rsz, w.rsz);
    expectSameBits(r.weights, w.weights);
    EXPECT_TRUE(sameBits(u.sz, sz));
    EXPECT_TRUE(sameBits(u.cz, cz));
    EXPECT_TRUE(sameBits(u.maxNew.value(), maxNew.value()));
    EXPECT_EQ(u.spread.any, spread.any);
    EXPECT_TRUE(sameBits(u.spread.lo, spread.lo)) << u.spread.lo << " " << spread.lo;
    EXPECT_TRUE(sameBits(u.spread.hi, spread.hi)) << u.spread.hi << " " << spread.hi;
    // Confirms on the reference itself that the constructed row really gave 0/0. A leftover from
    // rounding would make the weight an ordinary number and the case would lose its point.
    if (sc.nanFirstWeight) {
      EXPECT_NE(spread.lo, spread.lo) << "the case puts a not-a-number weight first";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Sweeps, testing::ValuesIn(kCases));

}  // namespace
