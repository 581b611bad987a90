// Loading libarchive by its SONAME, as the build found it.

#include "libarchive_api.h"

#include <dlfcn.h>

namespace arc {

const LibarchiveApi* LoadLibarchiveApi() {
  static const LibarchiveApi* api = []() -> const LibarchiveApi* {
    void* lib = dlopen(TULVEK_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static LibarchiveApi a;
#define TULVEK_LIBARCHIVE_LOAD(f)                         \
  a.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)); \
  if (!a.f) return nullptr;
    TULVEK_LIBARCHIVE_FUNCTIONS(TULVEK_LIBARCHIVE_LOAD)
#undef TULVEK_LIBARCHIVE_LOAD
    return &a;
  }();
  return api;
}

}  // namespace arc
