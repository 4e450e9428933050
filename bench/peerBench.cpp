// peerBench: quorvane and the peer solver HPIPM (its driver mpc_hpipm, built from
// ../shared/peers by bench/run-peer.sh) on the same instance files, interleaved in one run.
//
// For every shape (nx, nu, nd, ny) and horizon N the program writes the seeded random instance of
// the tests (qvtest::randomMpc, seed 1000 + N, as bench_solver and bench_compare use) to a plain
// text file, reads that file back and solves what it read with quorvane's plain entry; the peer's
// driver solves the same file. Each round times quorvane (median of repeated whole calls: checks,
// workspace, packing, the iteration) and then runs the peer (median of repeated solve calls as its
// driver reports them; its set-up is not timed); each round visits every cell in turn, and the
// table gives the median of the rounds' medians. The ratio is the peer's time over quorvane's:
// above 1, quorvane is faster.
//
// Usage: bench_peer [--peer PATH|none] [--dir INSTANCE_DIR] [--rounds R] [--min-time SECONDS]
//                   [--reps R] [--shapes 0,1,2] [--horizons 100,1000,10000] [--dat FILE]
//                   > TABLE.md
// --reps sets the least number of solves per solver, cell and round (default 1); --rounds 1
// --reps 1 --min-time 0 with --peer none solves each instance once (for a profile).
// --peer none (or a path that is not executable) solves with quorvane alone and says so.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gateway/quorvane.h"
#include "tests/host/plainCall.h"
#include "tests/support/mpcData.h"

namespace {

// Plants only: the seed and the horizon of an instance are set where it is made (seed 1000 + N).
using qvtest::Shape;
const Shape kShapes[] = {
    qvtest::unseeded("small").states(4).inputs(2).disturbances(1).outputs(2),
    qvtest::unseeded("medium").states(10).inputs(3).disturbances(2).outputs(4),
    qvtest::unseeded("large").states(30).inputs(10).disturbances(5).outputs(10),
};

// ---- instance files --------------------------------------------------------------------------

bool writeInstance(const std::string& path, const qvtest::MpcData& m) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return false;
  const auto put = [f](const char* name, const std::vector<double>& v, std::uint64_t r,
                       std::uint64_t c) {
    std::fprintf(f, "%s %llu %llu\n", name, static_cast<unsigned long long>(r),
                 static_cast<unsigned long long>(c));
    for (std::uint64_t i = 0; i < r * c; ++i) std::fprintf(f, "%.17g\n", v[i]);
  };
  put("A", m.A, m.nx, m.nx);
  put("B", m.B, m.nx, m.nu);
  put("E", m.E, m.nx, m.nd);
  put("C", m.C, m.ny, m.nx);
  put("D", m.D, m.nd, m.N);
  put("x0", m.x0, m.nx, 1);
  put("uPrev", m.uPrev, m.nu, 1);
  put("uMin", m.uMin, m.nu, m.N);
  put("uMax", m.uMax, m.nu, m.N);
  put("duMin", m.duMin, m.nu, m.N);
  put("duMax", m.duMax, m.nu, m.N);
  put("yMin", m.yMin, m.ny, m.N);
  put("yMax", m.yMax, m.ny, m.N);
  put("uCost", m.uCost, m.nu, m.N);
  put("wCost", m.wCost, m.ny, m.N);
  std::fprintf(f, "N 1 1\n%llu\n", static_cast<unsigned long long>(m.N));
  return std::fclose(f) == 0;
}

// Reads a file written by writeInstance (or by hand in the same format).
bool readInstance(const std::string& path, qvtest::MpcData& m) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return false;
  struct Slot {
    const char* name;
    std::vector<double>* v;
    std::uint64_t r = 0, c = 0;
  };
  std::vector<double> nv;
  Slot slots[] = {{"A", &m.A},         {"B", &m.B},         {"E", &m.E},
                  {"C", &m.C},         {"D", &m.D},         {"x0", &m.x0},
                  {"uPrev", &m.uPrev}, {"uMin", &m.uMin},   {"uMax", &m.uMax},
                  {"duMin", &m.duMin}, {"duMax", &m.duMax}, {"yMin", &m.yMin},
                  {"yMax", &m.yMax},   {"uCost", &m.uCost}, {"wCost", &m.wCost},
                  {"N", &nv}};
  char name[64];
  unsigned long long r = 0, c = 0;
  bool ok = true;
  while (ok && std::fscanf(f, "%63s %llu %llu", name, &r, &c) == 3) {
    Slot* s = nullptr;
    for (Slot& t : slots)
      if (std::strcmp(t.name, name) == 0) s = &t;
    if (s == nullptr) ok = false;
    if (!ok) break;
    s->r = r;
    s->c = c;
    s->v->assign(r * c, 0.0);
    for (std::uint64_t i = 0; ok && i < r * c; ++i) ok = std::fscanf(f, "%lf", &(*s->v)[i]) == 1;
  }
  std::fclose(f);
  if (!ok || nv.size() != 1) return false;
  m.nx = slots[0].r;
  m.nu = slots[1].c;
  m.nd = slots[2].c;
  m.ny = slots[3].r;
  m.N = static_cast<std::uint64_t>(nv[0]);
  return true;
}

// ---- quorvane --------------------------------------------------------------------------------

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

struct Run {
  bool ok = false;
  std::string status;
  int iter = 0;
  double objective = NAN;
  double time = NAN;  // median seconds per solve
};

const char* statusWord(double s) {
  if (s == 1.0) return "optimal";
  if (s == -1.0) return "primal infeasible";
  if (s == -2.0) return "dual infeasible";
  return "not solved";
}

// Median of at least minReps whole calls, repeated until minTime seconds have passed.
Run runQuorvane(const qvtest::MpcData& m, int minReps, double minTime) {
  qvhost::PlainCall call(m);
  Run out;
  if (!call.dimsOk) return out;
  std::vector<double> t;
  double total = 0.0;
  while (static_cast<int>(t.size()) < minReps || total < minTime) {
    const double t0 = now();
    if (call.solve() != quorvane::Outcome::ok) return out;
    t.push_back(now() - t0);
    total += t.back();
  }
  // objective uCost'u + wCost'w of the solution x / tau
  const std::uint64_t nu = m.nu, na = m.nx + m.nu, ny = m.ny, st = nu + na + ny;
  double obj = 0.0;
  for (std::uint64_t k = 0; k < m.N; ++k) {
    for (std::uint64_t i = 0; i < nu; ++i) obj += m.uCost[k * nu + i] * call.x[k * st + i];
    for (std::uint64_t i = 0; i < ny; ++i)
      obj += m.wCost[k * ny + i] * call.x[k * st + nu + na + i];
  }
  out.ok = true;
  out.status = statusWord(call.status);
  out.iter = static_cast<int>(call.iter);
  out.objective = obj / call.tau;
  out.time = median(t);
  return out;
}

// ---- the peer --------------------------------------------------------------------------------

Run runPeer(const std::string& peer, const std::string& file, int minReps, double minTime) {
  Run out;
  char cmd[4096];
  std::snprintf(cmd, sizeof cmd,
                "'%s' '%s' --mode speed --ric_alg 0 --iter_max 100 --times --min_reps %d "
                "--min_time %g",
                peer.c_str(), file.c_str(), minReps, minTime);
  FILE* p = popen(cmd, "r");
  if (p == nullptr) return out;
  char line[512];
  bool haveTime = false;
  while (std::fgets(line, sizeof line, p) != nullptr) {
    char key[128], val[256];
    if (std::sscanf(line, "%127s %255s", key, val) != 2) continue;
    if (std::strcmp(key, "status") == 0) out.status = val;
    if (std::strcmp(key, "iter") == 0) out.iter = std::atoi(val);
    if (std::strcmp(key, "objective") == 0) out.objective = std::atof(val);
    if (std::strcmp(key, "time_solve_median") == 0) {
      out.time = std::atof(val);
      haveTime = true;
    }
  }
  pclose(p);  // its exit status is 1 for any status but SUCCESS; the status line says which
  out.ok = haveTime && !out.status.empty();
  return out;
}

std::vector<std::uint64_t> parseList(const char* s) {
  std::vector<std::uint64_t> v;
  const char* p = s;
  while (*p != '\0') {
    char* end = nullptr;
    const unsigned long long x = std::strtoull(p, &end, 10);
    if (end == p) break;
    v.push_back(x);
    p = *end == ',' ? end + 1 : end;
  }
  return v;
}

std::string fmtTime(double t) {
  char b[32];
  if (!(t == t)) return "–";
  if (t < 1e-3)
    std::snprintf(b, sizeof b, "%.0f µs", t * 1e6);
  else if (t < 1.0)
    std::snprintf(b, sizeof b, "%.2f ms", t * 1e3);
  else
    std::snprintf(b, sizeof b, "%.2f s", t);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  std::string peer = "none", dir = "/tmp", datPath;
  int rounds = 3, reps = 1;
  double minTime = 0.5;
  std::vector<std::uint64_t> shapes = {0, 1, 2}, horizons = {100, 1000, 10000};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (a == "--peer" && v) peer = argv[++i];
    else if (a == "--dir" && v) dir = argv[++i];
    else if (a == "--rounds" && v) rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--min-time" && v) minTime = std::atof(argv[++i]);
    else if (a == "--reps" && v) reps = std::max(1, std::atoi(argv[++i]));
    else if (a == "--shapes" && v) shapes = parseList(argv[++i]);
    else if (a == "--horizons" && v) horizons = parseList(argv[++i]);
    else if (a == "--dat" && v) datPath = argv[++i];
    else {
      std::fprintf(stderr, "bench_peer: unknown or incomplete option %s\n", a.c_str());
      return 2;
    }
  }
  const bool havePeer = peer != "none" && access(peer.c_str(), X_OK) == 0;
  if (!havePeer)
    std::fprintf(stderr, "bench_peer: no peer solver (%s): quorvane alone\n", peer.c_str());
  mkdir(dir.c_str(), 0755);
  FILE* dat = datPath.empty() ? nullptr : std::fopen(datPath.c_str(), "w");
  if (dat != nullptr)
    std::fprintf(dat, "# shape N quorvane_s peer_s quorvane_iter peer_iter "
                      "quorvane_us_per_iter_stage peer_us_per_iter_stage ratio quorvane_objective "
                      "peer_objective\n");

  std::printf("| (nx,nu,nd,ny) | N | quorvane | iters | µs/(iter·stage) | HPIPM | iters | "
              "µs/(iter·stage) | HPIPM/quorvane | status (quorvane / HPIPM) | objective "
              "difference |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|\n");
  // The instances first, then the rounds: each round visits every cell in turn, so that all
  // cells (and the horizons of one shape, whose times per iteration and stage the growth lines
  // compare) are measured over the same stretch of time, not one after the other.
  struct Cell {
    std::uint64_t s, N;
    std::string file;
    qvtest::MpcData m;
    std::vector<double> tq, tp;
    Run q, p;
  };
  std::vector<Cell> cells;
  for (std::uint64_t s : shapes) {
    if (s >= 3) continue;
    const Shape& sh = kShapes[s];
    for (std::uint64_t N : horizons) {
      char file[512];
      std::snprintf(file, sizeof file, "%s/mpc_%llu_%llu_%llu_%llu_N%llu.txt", dir.c_str(),
                    static_cast<unsigned long long>(sh.nx),
                    static_cast<unsigned long long>(sh.nu),
                    static_cast<unsigned long long>(sh.nd),
                    static_cast<unsigned long long>(sh.ny), static_cast<unsigned long long>(N));
      const qvtest::MpcData gen =
          qvtest::randomMpc(static_cast<std::uint32_t>(1000 + N), sh.nx, sh.nu, sh.nd, sh.ny, N);
      Cell c{s, N, file, {}, {}, {}, {}, {}};
      if (!writeInstance(file, gen) || !readInstance(file, c.m)) {
        std::fprintf(stderr, "bench_peer: cannot write or read %s\n", file);
        return 2;
      }
      cells.push_back(std::move(c));
    }
  }
  for (int r = 0; r < rounds; ++r)
    for (Cell& c : cells) {
      const Shape& sh = kShapes[c.s];
      c.q = runQuorvane(c.m, reps, minTime);
      if (c.q.ok) c.tq.push_back(c.q.time);
      if (havePeer) {
        c.p = runPeer(peer, c.file, reps, minTime);
        if (c.p.ok) c.tp.push_back(c.p.time);
      }
      std::fprintf(stderr, "  (%llu,%llu,%llu,%llu) N=%llu round %d: quorvane %s, HPIPM %s\n",
                   static_cast<unsigned long long>(sh.nx),
                   static_cast<unsigned long long>(sh.nu),
                   static_cast<unsigned long long>(sh.nd),
                   static_cast<unsigned long long>(sh.ny), static_cast<unsigned long long>(c.N),
                   r + 1, fmtTime(c.q.time).c_str(),
                   havePeer ? fmtTime(c.p.time).c_str() : "–");
    }

  int bad = 0;
  std::vector<double> perQs, perPs;
  for (const Cell& c : cells) {
    const Shape& sh = kShapes[c.s];
    const std::uint64_t N = c.N;
    const Run &q = c.q, &p = c.p;
    const double timeQ = median(c.tq), timeP = havePeer ? median(c.tp) : NAN;
    const double perQ = timeQ / (q.iter * double(N)) * 1e6;
    const double perP = timeP / (p.iter * double(N)) * 1e6;
    perQs.push_back(perQ);
    perPs.push_back(havePeer && p.ok ? perP : NAN);
    const double ratio = timeP / timeQ;
    const double dObj = std::fabs(q.objective - p.objective) /
                        std::max(1.0, std::fabs(p.objective));
    char ratioText[32] = "–", perPText[32] = "–", iterP[16] = "–", dObjText[32] = "–";
    if (havePeer && p.ok) {
      std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
      std::snprintf(perPText, sizeof perPText, "%.2f", perP);
      std::snprintf(iterP, sizeof iterP, "%d", p.iter);
      std::snprintf(dObjText, sizeof dObjText, "%.1e", dObj);
    }
    if (!q.ok) ++bad;
    std::printf("| (%llu,%llu,%llu,%llu) | %llu | %s | %d | %.2f | %s | %s | %s | %s | %s / %s "
                "| %s |\n",
                static_cast<unsigned long long>(sh.nx), static_cast<unsigned long long>(sh.nu),
                static_cast<unsigned long long>(sh.nd), static_cast<unsigned long long>(sh.ny),
                static_cast<unsigned long long>(N), fmtTime(timeQ).c_str(), q.iter, perQ,
                havePeer ? fmtTime(timeP).c_str() : "–", iterP, perPText, ratioText,
                q.ok ? q.status.c_str() : "failed",
                havePeer ? (p.ok ? p.status.c_str() : "failed") : "not run", dObjText);
    std::fflush(stdout);
    if (dat != nullptr)
      std::fprintf(dat, "%llu %llu %.6e %.6e %d %d %.4f %.4f %.4f %.17g %.17g\n",
                   static_cast<unsigned long long>(c.s), static_cast<unsigned long long>(N),
                   timeQ, timeP, q.iter, havePeer ? p.iter : 0, perQ, perP, ratio,
                   q.objective, havePeer ? p.objective : NAN);
  }

  // Growth of the time per iteration and stage from the shortest horizon to each longer one,
  // per shape (a cost linear in N keeps it near 0 %).
  if (horizons.size() > 1) {
    std::printf("\nTime per iteration and stage against the shortest horizon (N = %llu):\n\n",
                static_cast<unsigned long long>(horizons[0]));
    std::printf("| (nx,nu,nd,ny) | N | quorvane | HPIPM |\n|---|---:|---:|---:|\n");
    const auto pct = [](double a, double b) {
      char t[32] = "–";
      if (a == a && b == b && b > 0.0)
        std::snprintf(t, sizeof t, "%+.0f %%", 100.0 * (a / b - 1.0));
      return std::string(t);
    };
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (cells[i].N == horizons[0]) continue;
      std::size_t base = 0;
      while (base < cells.size() && !(cells[base].s == cells[i].s && cells[base].N == horizons[0]))
        ++base;
      if (base == cells.size()) continue;
      const Shape& sh = kShapes[cells[i].s];
      std::printf("| (%llu,%llu,%llu,%llu) | %llu | %s | %s |\n",
                  static_cast<unsigned long long>(sh.nx), static_cast<unsigned long long>(sh.nu),
                  static_cast<unsigned long long>(sh.nd), static_cast<unsigned long long>(sh.ny),
                  static_cast<unsigned long long>(cells[i].N), pct(perQs[i], perQs[base]).c_str(),
                  pct(perPs[i], perPs[base]).c_str());
    }
  }
  if (dat != nullptr) std::fclose(dat);
  return bad == 0 ? 0 : 1;
}
