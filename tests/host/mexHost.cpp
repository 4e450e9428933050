// mexHost: see mexHost.h.
#include "mexHost.h"

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <algorithm>
#include <stdexcept>

namespace qvhost {

// Runs a MEX plug-in from an ordinary program. A Problem's sizes are set first, since the cold
// start takes its vector lengths from them. A MexHost loads the library and finds its entry. solve
// then turns the problem into positional mxArrays, calls the entry through mexStubCall so that a
// raised error comes back as a flag with text, and copies the results into plain vectors. Arrays
// are owned by hand, so each creation here is paired with destroyAll.
void Problem::coldStart() {
  xInit.assign(nVar(), 0.0);
  yInit.assign(nEq(), 0.0);
  zInit.assign(nIneq(), 1.0);
  sInit.assign(nIneq(), 1.0);
  tauInit = 1.0;
  kappaInit = 1.0;
}

Problem tinyProblem() {
  Problem p;
  p.nx = p.nu = p.nd = p.ny = 1;
  p.N = 2;
  p.A = {0.8};
  p.B = {0.5};
  p.E = {0.3};
  p.C = {2.0};
  // D is nd x N, so these two numbers are the disturbances of stage 0 and stage 1; the limits and
  // costs are laid out the same way.
  p.D = {1.0, -1.0};
  p.x0 = {1.5};
  p.uPrev = {0.25};
  p.uMin = {-1.0, -2.0};
  p.uMax = {1.0, 2.0};
  p.duMin = {-0.5, -0.75};
  p.duMax = {0.5, 0.75};
  p.yMin = {-1.0, -1.5};
  p.yMax = {1.0, 1.5};
  p.uCost = {1.0, -2.0};
  p.wCost = {10.0, 20.0};
  p.coldStart();
  return p;
}

#if defined(_WIN32)
MexHost::MexHost(const std::string& path) {
  HMODULE h = LoadLibraryA(path.c_str());
  if (h == nullptr)
    throw std::runtime_error("LoadLibrary " + path + ": error " + std::to_string(GetLastError()));
  handle_ = h;
  entry_ = reinterpret_cast<MexEntry>(
      reinterpret_cast<void (*)()>(GetProcAddress(h, "mexFunction")));
  if (entry_ == nullptr) throw std::runtime_error("no mexFunction in " + path);
}

MexHost::~MexHost() {
  // Unloading makes entry_ invalid. Copying is deleted, so one object closes the handle once.
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}
#else
MexHost::MexHost(const std::string& path) {
  // RTLD_NOW resolves the plug-in's function references here, so a missing one fails the load, not
  // a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw std::runtime_error(std::string("dlopen: ") + dlerror());
  entry_ = reinterpret_cast<MexEntry>(dlsym(handle_, "mexFunction"));
  if (entry_ == nullptr) throw std::runtime_error("no mexFunction in " + path);
}

MexHost::~MexHost() {
  if (handle_ != nullptr) dlclose(handle_);
}
#endif

CallResult MexHost::call(const std::vector<const mxArray*>& in, int nlhs) {
  CallResult r;
  // At least one slot exists because a MEX function may set plhs[0] even when nlhs is 0. With nlhs
  // = 0 there are 9 null slots, cut to 1 after the call.
  std::vector<mxArray*> out(static_cast<std::size_t>(std::max(nlhs, 1)) + 8, nullptr);
  char id[128] = {0}, msg[1024] = {0};
  const int failed = mexStubCall(entry_, nlhs, out.data(), static_cast<int>(in.size()),
                                 const_cast<const mxArray**>(in.data()), id, sizeof id, msg,
                                 sizeof msg);
  r.ok = failed == 0;
  r.id = id;
  r.message = msg;
  out.resize(static_cast<std::size_t>(std::max(nlhs, 1)));
  // After an error out stays empty, so callers must test ok before indexing it.
  if (r.ok) r.out = out;
  return r;
}

CallResult MexHost::solve(const Problem& p, Solution& s) {
  std::vector<mxArray*> in = makeInputs(p);
  CallResult r = call(std::vector<const mxArray*>(in.begin(), in.end()), 9);
  // Inputs are released before the error test, so both outcomes free them.
  destroyAll(in);
  if (!r.ok) return r;
  s.x = values(r.out[0]);
  s.y = values(r.out[1]);
  s.z = values(r.out[2]);
  s.s = values(r.out[3]);
  s.tau = values(r.out[4])[0];
  s.kappa = values(r.out[5])[0];
  s.iter = values(r.out[6])[0];
  s.status = values(r.out[7])[0];
  s.time = values(r.out[8])[0];
  // This empties r.out as well: a successful solve returns ok with no arrays, and the data live on
  // in s.
  destroyAll(r.out);
  return r;
}

mxArray* makeMatrix(std::size_t m, std::size_t n, const std::vector<double>& data) {
  mxArray* a = mxCreateDoubleMatrix(m, n, mxREAL);
  // Short data leave the tail at the zeros of creation, and long data are cut: 3 values in a 2 x 2
  // matrix leave entry (1, 1) at 0.
  const std::size_t count = std::min(m * n, data.size());
  std::copy(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count), mxGetPr(a));
  return a;
}

std::vector<mxArray*> makeInputs(const Problem& p) {
  const std::size_t nx = p.nx, nu = p.nu, nd = p.nd, ny = p.ny, N = p.N;
  const auto scalar = [](double v) { return makeMatrix(1, 1, {v}); };
  // The order is the plug-in's argument order. Shapes follow the sizes in p, but the starting
  // vectors keep their own lengths, and Nvalue can differ from the N used for the shapes.
  return {makeMatrix(nx, nx, p.A),        makeMatrix(nx, nu, p.B),
          makeMatrix(nx, nd, p.E),        makeMatrix(ny, nx, p.C),
          makeMatrix(nd, N, p.D),         makeMatrix(nx, 1, p.x0),
          makeMatrix(nu, 1, p.uPrev),     makeMatrix(nu, N, p.uMin),
          makeMatrix(nu, N, p.uMax),      makeMatrix(nu, N, p.duMin),
          makeMatrix(nu, N, p.duMax),     makeMatrix(ny, N, p.yMin),
          makeMatrix(ny, N, p.yMax),      makeMatrix(nu, N, p.uCost),
          makeMatrix(ny, N, p.wCost),     scalar(p.Nvalue ? *p.Nvalue : double(N)),
          makeMatrix(p.xInit.size(), 1, p.xInit), makeMatrix(p.yInit.size(), 1, p.yInit),
          makeMatrix(p.zInit.size(), 1, p.zInit), makeMatrix(p.sInit.size(), 1, p.sInit),
          scalar(p.tauInit),              scalar(p.kappaInit),
          scalar(p.maxIter),              scalar(p.tolEq),
          scalar(p.tolIneq),              scalar(p.tolDual),
          scalar(p.tolHom),               scalar(p.tolGap),
          scalar(p.tolTau),               scalar(p.eta)};
}

void destroyAll(std::vector<mxArray*>& v) {
  for (mxArray*& a : v) {
    mxDestroyArray(a);
    a = nullptr;
  }
  v.clear();
}

std::vector<double> values(const mxArray* a) {
  const double* p = mxGetPr(a);
  return std::vector<double>(p, p + mxGetNumberOfElements(a));
}

}  // namespace qvhost
