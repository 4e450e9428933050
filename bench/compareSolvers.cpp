// compareSolvers: the instances of bench_solver solved side by side, in one process, by quorvane
// (through the plain entry, from the cold start) and by GLPK's primal simplex, Clp's primal simplex
// and Clp's barrier (with its crossover) on the explicit LP of the same instance
// (qvtest::buildLp). For each solve it checks that the optimal objectives agree to a relative 1e-6
// and reports each solver's wall time and its ratio to quorvane's.
//
// Times are medians over repeated solves (as many as fit in about 0.3 s, at most 15, at least one).
// Each reference solver runs in a child process with a time limit (--limit, default 60 s): a solver
// that overruns is stopped and reported as such, and a solver whose previous horizon predicts an
// overrun (its time there scaled by the growth it showed so far) is not started for that horizon.
// The LP's construction is not timed; loading it into GLPK or Clp is, since that is part of what
// those libraries need per solve.
//
// Usage: bench_compare [--limit SECONDS] [--shapes 0,1,2] [--horizons 10,30,...] DATAFILE > TABLE.md
// DATAFILE gets one line per (shape, N): the four times in seconds, "nan" where a solver did not run
// or its objective disagreed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/support/mpcData.h"
#include "tests/host/plainCall.h"
#include "tests/support/referenceLp.h"
#include "tests/support/referenceSolvers.h"

namespace {

// Plants only: the seed and the horizon of an instance are set where it is made (seed 1000 + N).
using qvtest::Shape;
const Shape kShapes[] = {
    qvtest::unseeded("small").states(4).inputs(2).disturbances(1).outputs(2),
    qvtest::unseeded("medium").states(10).inputs(3).disturbances(2).outputs(4),
    qvtest::unseeded("large").states(30).inputs(10).disturbances(5).outputs(10),
};

double seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Median wall time of repeated runs of f; f returns false when the solve failed.
struct Timing {
  bool ok = false;
  double objective = 0.0;
  double time = NAN;
};

Timing timeRepeated(const std::function<bool(double&)>& f) {
  std::vector<double> t;
  double total = 0.0, objective = 0.0;
  while (t.empty() || (total < 0.3 && t.size() < 15)) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!f(objective)) return Timing{};
    t.push_back(seconds(t0));
    total += t.back();
  }
  std::sort(t.begin(), t.end());
  const std::size_t n = t.size();
  return Timing{true, objective, n % 2 ? t[n / 2] : 0.5 * (t[n / 2 - 1] + t[n / 2])};
}

// Runs timeRepeated(f) in a child process, stopped after `limit` seconds.
enum class Fate { done, failed, overran };
struct ChildResult {
  Fate fate = Fate::failed;
  Timing timing;
};

ChildResult inChild(const std::function<bool(double&)>& f, double limit) {
  int fd[2];
  if (pipe(fd) != 0) return {};
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return {};
  if (pid == 0) {
    close(fd[0]);
    const Timing r = timeRepeated(f);
    const ssize_t w = write(fd[1], &r, sizeof r);
    _exit(w == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(fd[1]);
  ChildResult out;
  const auto t0 = std::chrono::steady_clock::now();
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (seconds(t0) > limit) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      close(fd[0]);
      out.fate = Fate::overran;
      return out;
    }
    usleep(2000);
  }
  Timing r;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      read(fd[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r) && r.ok) {
    out.fate = Fate::done;
    out.timing = r;
  }
  close(fd[0]);
  return out;
}

// The instance of bench_solver for this shape and horizon, solved by quorvane.
struct Quorvane {
  qvtest::MpcData m;
  qvhost::PlainCall call;

  Quorvane(const Shape& sh, std::uint64_t N)
      : m(qvtest::randomMpc(static_cast<std::uint32_t>(1000 + N), sh.nx, sh.nu, sh.nd, sh.ny, N)),
        call(m) {
    if (!call.dimsOk) std::abort();
  }

  // Solves and returns g'x / tau, the LP objective of the solution.
  bool run(const std::vector<double>& g, double& objective) {
    if (call.solve() != quorvane::Outcome::ok || call.status != 1.0) return false;
    double gx = 0.0;
    for (std::size_t i = 0; i < g.size(); ++i) gx += g[i] * call.x[i];
    objective = gx / call.tau;
    return true;
  }
};

std::vector<std::uint64_t> parseList(const char* s) {
  std::vector<std::uint64_t> v;
  for (const char* p = s; *p;) {
    char* end = nullptr;
    v.push_back(std::strtoull(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p) break;
  }
  return v;
}

std::string fmtTime(double t) {
  char b[32];
  if (t < 1e-3)
    std::snprintf(b, sizeof b, "%.0f µs", t * 1e6);
  else if (t < 1.0)
    std::snprintf(b, sizeof b, "%.1f ms", t * 1e3);
  else
    std::snprintf(b, sizeof b, "%.2f s", t);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  double limit = 60.0;
  std::vector<std::uint64_t> shapes = {0, 1, 2}, horizons = {10, 30, 100, 300, 1000, 3000, 10000};
  const char* dataPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--limit") && i + 1 < argc)
      limit = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--shapes") && i + 1 < argc)
      shapes = parseList(argv[++i]);
    else if (!std::strcmp(argv[i], "--horizons") && i + 1 < argc)
      horizons = parseList(argv[++i]);
    else
      dataPath = argv[i];
  }
  std::FILE* data = dataPath ? std::fopen(dataPath, "w") : nullptr;
  if (data) std::fprintf(data, "# shape nx nu nd ny N quorvane glpk clp_primal clp_barrier [s]\n");

  struct Ref {
    const char* name;
    std::function<qvtest::RefResult(const qvtest::SparseLp&)> solve;
  };
  const Ref refs[] = {
      {"GLPK simplex", [](const qvtest::SparseLp& lp) { return qvtest::solveGlpk(lp); }},
      {"Clp simplex", [](const qvtest::SparseLp& lp) { return qvtest::solveClp(lp, false); }},
      {"Clp barrier", [](const qvtest::SparseLp& lp) { return qvtest::solveClp(lp, true); }},
  };
  constexpr int nRef = 3;

  std::printf("| shape (nx, nu, nd, ny) | N | quorvane | iters |");
  for (const Ref& r : refs) std::printf(" %s | ratio |", r.name);
  std::printf(" objectives agree |\n|---|---:|---:|---:|");
  for (int j = 0; j < nRef; ++j) std::printf("---:|---:|");
  std::printf("---|\n");
  std::fflush(stdout);

  bool allAgree = true;
  int checked[nRef] = {0, 0, 0}, differs[nRef] = {0, 0, 0};
  // Growth exponent of each reference solver's time in N, as last measured (carried over from one
  // shape to the next); 2 until measured.
  double growth[nRef] = {2, 2, 2};
  for (std::uint64_t si : shapes) {
    const Shape& sh = kShapes[si];
    double lastT[nRef] = {NAN, NAN, NAN}, lastN[nRef] = {0, 0, 0};
    bool stopped[nRef] = {false, false, false};
    for (std::uint64_t N : horizons) {
      Quorvane q(sh, N);
      const qvtest::SparseLp lp = qvtest::buildLp(q.m);
      const Timing qt = timeRepeated([&](double& obj) { return q.run(lp.g, obj); });
      std::printf("| (%llu, %llu, %llu, %llu) | %llu | %s | %.0f |", (unsigned long long)sh.nx,
                  (unsigned long long)sh.nu, (unsigned long long)sh.nd, (unsigned long long)sh.ny,
                  (unsigned long long)N, qt.ok ? fmtTime(qt.time).c_str() : "failed", q.call.iter);
      double times[nRef] = {NAN, NAN, NAN}, plotted[nRef] = {NAN, NAN, NAN};
      std::string agree = qt.ok ? "" : "no quorvane solution";
      double worst = 0.0;
      int compared = 0;
      for (int j = 0; j < nRef; ++j) {
        const double predicted =
            std::isnan(lastT[j]) ? 0.0 : lastT[j] * std::pow(double(N) / lastN[j], growth[j]);
        if (stopped[j] || predicted > limit) {
          std::printf(" skipped (> %.0f s expected) | |", limit);
          stopped[j] = true;
          continue;
        }
        const ChildResult cr = inChild(
            [&](double& obj) {
              const qvtest::RefResult r = refs[j].solve(lp);
              obj = r.objective;
              return r.status == qvtest::RefStatus::Optimal;
            },
            limit);
        if (cr.fate == Fate::overran) {
          std::printf(" stopped at %.0f s | |", limit);
          stopped[j] = true;
          continue;
        }
        if (cr.fate == Fate::failed) {
          std::printf(" failed | |");
          continue;
        }
        times[j] = plotted[j] = cr.timing.time;
        if (!std::isnan(lastT[j]) && lastT[j] > 1e-3)
          growth[j] = std::max(1.0, std::log(times[j] / lastT[j]) / std::log(double(N) / lastN[j]));
        lastT[j] = times[j];
        lastN[j] = double(N);
        std::printf(" %s | %.1f |", fmtTime(times[j]).c_str(), qt.ok ? times[j] / qt.time : NAN);
        if (qt.ok) {
          ++compared;
          ++checked[j];
          const double ref = cr.timing.objective;
          const double rel = std::fabs(qt.objective - ref) / std::max(1.0, std::fabs(ref));
          if (rel > 1e-6) {
            plotted[j] = NAN;  // a wrong answer is not plotted
            ++differs[j];
            char b[160];
            std::snprintf(b, sizeof b, "%s%s: %.10g against %.10g", agree.empty() ? "" : "; ",
                          refs[j].name, ref, qt.objective);
            agree += b;
            allAgree = false;
          } else {
            worst = std::max(worst, rel);
          }
        }
      }
      if (qt.ok && compared == 0) {
        agree = "(no reference)";
      } else if (qt.ok && agree.empty()) {
        char b[64];
        std::snprintf(b, sizeof b, "yes (%.0e)", worst);
        agree = b;
      } else if (qt.ok) {
        agree = "no: " + agree;
      }
      std::printf(" %s |\n", agree.c_str());
      std::fflush(stdout);
      if (data) {
        std::fprintf(data, "%llu %llu %llu %llu %llu %llu %.6g", (unsigned long long)si,
                     (unsigned long long)sh.nx, (unsigned long long)sh.nu,
                     (unsigned long long)sh.nd, (unsigned long long)sh.ny, (unsigned long long)N,
                     qt.ok ? qt.time : NAN);
        for (double t : plotted) std::fprintf(data, " %.6g", t);
        std::fprintf(data, "\n");
        std::fflush(data);
      }
    }
  }
  std::printf("\nObjectives compared to a relative 1e-6 (|f - f_ref| / max(1, |f_ref|)), quorvane's\n"
              "f = g'x/tau against each reference's optimal value:");
  for (int j = 0; j < nRef; ++j)
    std::printf("%s %s %d of %d agree", j ? ";" : "", refs[j].name, checked[j] - differs[j],
                checked[j]);
  std::printf(".\n");
  if (data) std::fclose(data);
  return allAgree ? 0 : 3;
}
