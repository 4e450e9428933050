// test_allocations: the heap requests of a solve. This executable is linked with
// --wrap=malloc,calloc,realloc, so every such call made by the solver's static library (and by
// this file) passes through the counters below; operator new is replaced as well. A solve
// obtains its whole workspace in one request; residual evaluation and the driver's set-up
// obtain nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/lpFixture.h"

extern "C" {
void* __real_malloc(std::size_t n);
void* __real_calloc(std::size_t n, std::size_t size);
void* __real_realloc(void* p, std::size_t n);
}

namespace {

using qvtest::named;
using qvtest::Shape;

std::atomic<bool> gCounting{false};
std::atomic<long> gMallocs{0}, gCallocs{0}, gReallocs{0}, gNews{0};
std::atomic<std::size_t> gLastMallocBytes{0};

void* countedNew(std::size_t n) noexcept {
  if (gCounting.load()) ++gNews;
  return __real_malloc(n == 0 ? 1 : n);
}

struct Counts {
  long mallocs, callocs, reallocs, news;
  std::size_t lastMallocBytes;
};

// Runs f with the counters on and returns what it requested.
template <class F>
Counts count(F&& f) {
  gMallocs = gCallocs = gReallocs = gNews = 0;
  gLastMallocBytes = 0;
  gCounting = true;
  f();
  gCounting = false;
  return {gMallocs.load(), gCallocs.load(), gReallocs.load(), gNews.load(),
          gLastMallocBytes.load()};
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t n) {
  if (gCounting.load()) {
    ++gMallocs;
    gLastMallocBytes = n;
  }
  return __real_malloc(n);
}
extern "C" void* __wrap_calloc(std::size_t n, std::size_t size) {
  if (gCounting.load()) ++gCallocs;
  return __real_calloc(n, size);
}
extern "C" void* __wrap_realloc(void* p, std::size_t n) {
  if (gCounting.load()) ++gReallocs;
  return __real_realloc(p, n);
}

// The replacements pair the C allocator with itself; GCC cannot see that through operator new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  if (void* p = countedNew(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = countedNew(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedNew(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedNew(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

void* volatile gSink = nullptr;

// The counters see what they are meant to see; otherwise the zero counts below prove nothing.
TEST(Allocations, CountersSeeRequests) {
  const Counts c = count([] {
    gSink = std::malloc(24);
    std::free(gSink);
    gSink = std::calloc(3, 8);
    gSink = std::realloc(gSink, 48);
    std::free(gSink);
    int* volatile p = new int(3);
    delete p;
  });
  EXPECT_EQ(c.mallocs, 1);
  EXPECT_EQ(c.lastMallocBytes, 24u);
  EXPECT_EQ(c.callocs, 1);
  EXPECT_EQ(c.reallocs, 1);
  EXPECT_EQ(c.news, 1);
}

const Shape kShapes[] = {
    named("ordinary", 51).states(4).inputs(2).disturbances(2).outputs(3).horizon(12),
    named("oneStage", 52).states(3).inputs(2).disturbances(1).outputs(2).horizon(1),
    named("noInputs", 53).states(3).inputs(0).disturbances(1).outputs(2).horizon(8),
    named("noOutputs", 54).states(3).inputs(2).disturbances(1).outputs(0).horizon(8),
    named("noStates", 55).states(0).inputs(2).disturbances(1).outputs(1).horizon(8),
};

class NoAllocation : public testing::TestWithParam<Shape> {
 protected:
  qvtest::MpcData model() const {
    const Shape& s = GetParam();
    return qvtest::randomMpc(s);
  }
};

TEST_P(NoAllocation, ResidualsAndCheckPoint) {
  qvtest::PackedLp P(model());
  qvtest::Point p = qvtest::randomPoint(GetParam().seed, P.lp);
  qvtest::ResidualBuffers B(P.lp);
  B.r.scaleEq = B.r.scaleIneq = B.r.scaleDual = B.r.scaleHom = B.r.tau0 = 1.0;
  const quorvane::Iterate it = p.iterate();
  const quorvane::Options opt{10, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.95};
  double status = 0.0;
  bool stopped = true;
  const Counts c = count([&] {
    quorvane::evalResiduals(B.r, it, P.lp, B.htvWork.data());
    stopped =
        quorvane::checkPoint(&status, quorvane::measure(B.r, it, P.lp), B.r, it, P.lp, opt, 1);
  });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(c.mallocs + c.callocs + c.reallocs + c.news, 0);
}

// Set-up: copy of the starting point, mu, the four scale norms, the residuals and the first
// check point (maxIter = 0 stops there).
TEST_P(NoAllocation, DriverSetUp) {
  qvtest::PackedLp P(model());
  qvtest::Point init = qvtest::randomPoint(GetParam().seed, P.lp), p = init;
  qvtest::ResidualBuffers B(P.lp);
  quorvane::DriverWork w{};
  w.htvWork = B.htvWork.data();
  w.normWork = B.normWork.data();
  const quorvane::Options opt{0, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 1e-8, 0.95};
  double iter = -1.0, status = -1.0;
  const Counts c = count([&] {
    quorvane::runDriver(p.iterate(), &iter, &status, init.x.data(), init.y.data(), init.z.data(),
                        init.s.data(), init.tau, init.kappa, P.lp, opt, B.r, w);
  });
  EXPECT_EQ(iter, 0.0);
  EXPECT_EQ(c.mallocs + c.callocs + c.reallocs + c.news, 0);
}

// A whole solve, iterations included, makes exactly one request: the workspace block.
TEST_P(NoAllocation, SolveObtainsOneBlock) {
  const qvtest::MpcData m = model();
  qvhost::PlainCall call(m);
  ASSERT_TRUE(call.dimsOk) << call.message;
  call.in.maxIter = 40;
  call.in.eta = 0.95;
  const quorvane::Dims& d = call.d;
  quorvane::Outcome outcome = quorvane::Outcome::badInput;
  const Counts c = count([&] { outcome = call.solve(); });
  ASSERT_EQ(outcome, quorvane::Outcome::ok) << call.message;
  EXPECT_GE(call.iter, 1.0) << "the solve should have iterated";
  EXPECT_EQ(c.mallocs, 1);
  EXPECT_EQ(c.lastMallocBytes, quorvane::workspaceBytes(d));
  EXPECT_EQ(c.callocs + c.reallocs + c.news, 0);

  // A rejected starting point is turned away before any workspace is obtained.
  call.zInit[0] = 0.0;
  const Counts rejected = count([&] { outcome = call.solve(); });
  EXPECT_EQ(outcome, quorvane::Outcome::badInput);
  EXPECT_EQ(rejected.mallocs + rejected.callocs + rejected.reallocs + rejected.news, 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, NoAllocation, testing::ValuesIn(kShapes),
                         qvtest::ShapeName());

}  // namespace
