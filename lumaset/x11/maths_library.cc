/*
 * Loads log and exp from libm at the first call of maths_library and hands out the same two
 * pointers from then on.
 */
#include "lumaset/x11/maths_library.h"

#include <dlfcn.h>

#include <string>

#include "lumaset/x11/randr_error.h"

namespace lumaset {

namespace {

MathsLibrary load() {
  void* const handle = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw RandrError(std::string("Cannot load libm.so.6: ") + dlerror());
  MathsLibrary library;
  library.log = reinterpret_cast<double (*)(double)>(dlsym(handle, "log"));
  library.exp = reinterpret_cast<double (*)(double)>(dlsym(handle, "exp"));
  if (!library.log || !library.exp) throw RandrError("libm lacks log or exp");
  return library;  // loaded for the process's life
}

}  // namespace

// A load that throws leaves the static unset, so a later call tries again.
const MathsLibrary& maths_library() {
  static const MathsLibrary library = load();
  return library;
}

}  // namespace lumaset
