// loadUnloadLeak: loads and unloads a plug-in file n times, as a host does on "clear mex", and
// checks that each load is the plug-in (it exports mexFunction). Run under valgrind's memcheck
// (the CTest test load_unload_leak), any memory a load leaves behind after its unload shows up
// as definitely lost, n times over:
//   valgrind --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=1
//     qv_load_unload BUILD/quorvane.mexa64 5
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PLUGIN COUNT\n", argv[0]);
    return 2;
  }
  const int n = std::atoi(argv[2]);
  for (int i = 0; i < n; ++i) {
    void* h = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (h == nullptr) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
    if (dlsym(h, "mexFunction") == nullptr) {
      std::fprintf(stderr, "%s exports no mexFunction\n", argv[1]);
      return 1;
    }
    if (dlclose(h) != 0) {
      std::fprintf(stderr, "%s\n", dlerror());
      return 1;
    }
  }
  std::printf("%d loads and unloads of %s\n", n, argv[1]);
  return 0;
}
