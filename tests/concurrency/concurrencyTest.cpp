// Eight threads calling the plain entry at once, each with its own result arrays: every result
// must equal, bit for bit, the result of the same instance solved alone. A BLAS whose internal
// buffers are shared between callers without a lock gives wrong iterates here (and then hits the
// iteration limit); our own code keeps no state between or across calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"

namespace {

using qvtest::named;

struct Case {
  qvtest::Shape shape;
  std::int32_t maxIter;
};

// Mixed shapes, so that the threads' BLAS calls differ in size; the last one stops at its
// iteration limit, mid-way.
const Case kCases[] = {
    {named("ordinary", 1).states(4).inputs(2).disturbances(1).outputs(2).horizon(40), 100},
    {named("tenStates", 2).states(10).inputs(3).disturbances(2).outputs(4).horizon(30), 100},
    {named("threeStates", 3).states(3).inputs(1).disturbances(1).outputs(1).horizon(60), 100},
    {named("sixStates", 4).states(6).inputs(2).disturbances(2).outputs(3).horizon(25), 100},
    {named("noStates", 5).states(0).inputs(2).disturbances(0).outputs(1).horizon(20), 100},
    {named("eightStates", 6).states(8).inputs(4).disturbances(3).outputs(5).horizon(15), 100},
    {named("longHorizon", 7).states(2).inputs(1).disturbances(1).outputs(1).horizon(80), 100},
    {named("stopsAtTheLimit", 8).states(12).inputs(2).disturbances(0).outputs(6).horizon(10), 6},
};
constexpr int kCount = sizeof kCases / sizeof kCases[0];
constexpr int kThreads = 8;
constexpr int kRounds = 6;

struct Answer {
  std::vector<double> x, y, z, s;
  double tau, kappa, iter, status;
};

bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Solves case i with a call object of its own; an empty string when the result matches `ref`
// (or when ref is null), otherwise what differs.
std::string solveCase(const qvtest::MpcData& m, const Case& c, const Answer* ref, Answer* keep) {
  qvhost::PlainCall call(m);
  call.in.maxIter = c.maxIter;
  if (!call.dimsOk) return call.message;
  if (call.solve() != quorvane::Outcome::ok) return std::string("refused: ") + call.message;
  if (keep != nullptr) *keep = Answer{call.x, call.y, call.z, call.s, call.tau, call.kappa,
                                      call.iter, call.status};
  if (ref == nullptr) return "";
  std::string diff;
  if (!sameBits(call.x, ref->x)) diff += " x";
  if (!sameBits(call.y, ref->y)) diff += " y";
  if (!sameBits(call.z, ref->z)) diff += " z";
  if (!sameBits(call.s, ref->s)) diff += " s";
  if (!sameBits(call.tau, ref->tau)) diff += " tau";
  if (!sameBits(call.kappa, ref->kappa)) diff += " kappa";
  if (!sameBits(call.iter, ref->iter)) diff += " iter";
  if (!sameBits(call.status, ref->status)) diff += " status";
  if (!diff.empty())
    diff = "seed " + std::to_string(c.shape.seed) + ": differs in" + diff + " (status " +
           std::to_string(int(call.status)) + " after " + std::to_string(int(call.iter)) +
           " iterations)";
  return diff;
}

TEST(Concurrency, ThreadsCallingAtOnceGetTheSerialResults) {
  std::vector<qvtest::MpcData> data;
  std::vector<Answer> serial(kCount);
  for (const Case& c : kCases) data.push_back(qvtest::randomMpc(c.shape));
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(solveCase(data[i], kCases[i], nullptr, &serial[i]), "");
    ASSERT_EQ(serial[i].status, i == kCount - 1 ? 0.0 : 1.0) << "seed " << kCases[i].shape.seed;
  }

  // Even rounds: thread t solves case (t + r) mod 8, all different. Odd rounds: every thread
  // solves the same case, reading the same inputs. Each round starts all threads together.
  std::vector<std::vector<std::string>> faults(kThreads);
  std::atomic<int> arrived{0};
  auto work = [&](int t) {
    for (int r = 0; r < kRounds; ++r) {
      arrived.fetch_add(1);
      while (arrived.load() < kThreads * (r + 1)) std::this_thread::yield();
      const int i = r % 2 == 0 ? (t + r) % kCount : r % kCount;
      const std::string d = solveCase(data[i], kCases[i], &serial[i], nullptr);
      if (!d.empty()) faults[t].push_back("round " + std::to_string(r) + ", " + d);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
  for (std::thread& th : threads) th.join();

  int wrong = 0;
  for (int t = 0; t < kThreads; ++t)
    for (const std::string& f : faults[t]) {
      ADD_FAILURE() << "thread " << t << ", " << f;
      ++wrong;
    }
  EXPECT_EQ(wrong, 0) << "of " << kThreads * kRounds << " concurrent solves";
}

}  // namespace
