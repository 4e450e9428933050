// test_denseKernels: edge cases of the small dense kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "operators/operators.h"

namespace {

// Calls the dense kernels on tiny arrays and compares whole buffers, so a write outside the
// requested range shows up as well as a wrong result. The inputs are small integers and binary
// fractions whose results are exact in double precision, which is why the tests use equality and
// no tolerance. NaN and infinity serve the norm test.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

TEST(DenseKernels, ZeroLengthsTouchNothing) {
  std::vector<double> v = {1.0, 2.0}, w = {3.0, 4.0};
  const double one = 1.0, two = 2.0;
  quorvane::mInit(v.data(), 0);
  // Either dimension being zero makes the copy empty, whatever the other one is.
  quorvane::copyMat(0, 5, w.data(), v.data());
  quorvane::copyMat(5, 0, w.data(), v.data());
  quorvane::sumVec(v.data(), w.data(), &two, &two, 0);
  quorvane::prodVec(v.data(), w.data(), w.data(), &one, &two, 0);
  EXPECT_EQ(v, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(quorvane::vNorm(v.data(), 0), 0.0);
}

TEST(DenseKernels, CopyAndZeroFillStopAtTheirLength) {
  std::vector<double> src = {1, 2, 3, 4, 5, 6, 7}, dst(7, -1.0);
  // The length is 3 * 2 = 6, so the seventh entry keeps its -1 as a sentinel; the zero fill below
  // then stops after 4.
  quorvane::copyMat(3, 2, src.data(), dst.data());
  EXPECT_EQ(dst, (std::vector<double>{1, 2, 3, 4, 5, 6, -1}));
  quorvane::mInit(dst.data(), 4);
  EXPECT_EQ(dst, (std::vector<double>{0, 0, 0, 0, 5, 6, -1}));
}

// B(i, j) += A(i, j) through the leading dimensions; n <= 0 or m <= 0 touches nothing.
TEST(DenseKernels, AddSubmatUsesLeadingDimensions) {
  struct Case {
    std::int32_t m, n, lda, ldb;
  };
  // The leading dimensions differ from m or from each other in the first three cases, so mixing
  // them up changes the result. In the first, entry (1, 2) reads A[1 + 2*4] = 10 and adds it to
  // B[1 + 2*3] = 700, giving 710. The last four have an empty or negative size and must leave B as
  // it was.
  for (const Case& c : {Case{2, 3, 4, 3}, Case{1, 4, 2, 3}, Case{3, 1, 3, 5}, Case{2, 0, 2, 2},
                        Case{2, -1, 2, 2}, Case{0, 3, 1, 1}, Case{-2, 3, 1, 1}}) {
    std::vector<double> A(40), B(40);
    for (int i = 0; i < 40; ++i) {
      A[i] = 1.0 + i;
      B[i] = 100.0 * i;
    }
    std::vector<double> want = B;
    for (std::int32_t j = 0; j < c.n; ++j)
      for (std::int32_t i = 0; i < c.m; ++i) want[i + j * c.ldb] += A[i + j * c.lda];
    quorvane::addSubmat(c.m, c.n, A.data(), c.lda, B.data(), c.ldb);
    EXPECT_EQ(B, want) << "m=" << c.m << " n=" << c.n << " lda=" << c.lda << " ldb=" << c.ldb;
  }
}

TEST(DenseKernels, SumVecAndProdVecElementwise) {
  const std::vector<double> w = {1.5, -2.0, 0.25};
  std::vector<double> v = {3.0, 5.0, -8.0};
  const double alpha = -1.0, beta = 0.5;
  // v becomes alpha*v + beta*w; the first entry is -1*3 + 0.5*1.5 = -2.25.
  quorvane::sumVec(v.data(), w.data(), &alpha, &beta, 3);
  EXPECT_EQ(v, (std::vector<double>{-3.0 + 0.75, -5.0 - 1.0, 8.0 + 0.125}));

  // w aliasing v with alpha = beta = 1 doubles every element.
  std::vector<double> u = {1.0, -3.5, 7.0};
  const double one = 1.0;
  quorvane::sumVec(u.data(), u.data(), &one, &one, 3);
  EXPECT_EQ(u, (std::vector<double>{2.0, -7.0, 14.0}));

  // v := (alpha*a)*b + beta*v
  std::vector<double> r = {1.0, 2.0, 3.0};
  const double a2 = 2.0, b3 = -3.0;
  // v holds the result of the first sumVec here, so the first entry is (2*1.5)*-2.25 - 3*1 =
  // -9.75.
  quorvane::prodVec(r.data(), w.data(), v.data(), &a2, &b3, 3);
  EXPECT_EQ(r, (std::vector<double>{(2.0 * 1.5) * -2.25 - 3.0, (2.0 * -2.0) * -6.0 - 6.0,
                                    (2.0 * 0.25) * 8.125 - 9.0}));
}

// max |v[i]|; NaN whenever any element is NaN, wherever it stands, so that a broken residual
// can never pass a tolerance.
TEST(DenseKernels, VNormIsTheMaximumMagnitudeAndKeepsNaN) {
  struct Case {
    std::vector<double> v;
    double want;
  };
  const Case cases[] = {
      {{-3.0, -1.0}, 3.0},      {{2.0, -7.5, 7.0}, 7.5},  {{-0.0}, 0.0},
      {{1.0, -kInf}, kInf},     {{kNaN, 1.0, 2.0}, kNaN}, {{1.0, kNaN, 2.0}, kNaN},
      {{1.0, 2.0, kNaN}, kNaN}, {{kNaN}, kNaN},           {{-kNaN, 5.0}, kNaN},
  };
  for (const Case& c : cases) {
    const double got = quorvane::vNorm(c.v.data(), c.v.size());
    // NaN compares unequal to itself, so it needs its own test.
    if (std::isnan(c.want))
      EXPECT_TRUE(std::isnan(got)) << testing::PrintToString(c.v) << " gave " << got;
    else
      EXPECT_EQ(got, c.want) << testing::PrintToString(c.v);
  }
}

}  // namespace
