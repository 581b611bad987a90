// Loading libzip by its SONAME, as the build found it.

#include "zip_api.h"

#include <dlfcn.h>

namespace arc {

const ZipApi* LoadZipApi() {
  static const ZipApi* api = []() -> const ZipApi* {
    void* lib = dlopen(TULVEK_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) return nullptr;
    static ZipApi a;
#define TULVEK_ZIP_LOAD(f)                                \
  a.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f)); \
  if (!a.f) return nullptr;
    TULVEK_ZIP_FUNCTIONS(TULVEK_ZIP_LOAD)
#undef TULVEK_ZIP_LOAD
    return &a;
  }();
  return api;
}

}  // namespace arc
