// xcb_library() that loads the shared libraries at the first call.
#include "lumaset/x11/xcb_library.h"

#include <string>

#include <dlfcn.h>

#include "lumaset/x11/randr_error.h"

namespace lumaset {

namespace {

void* open_library(const char* name) {
  // RTLD_NOW resolves the library's symbols here, so a missing one fails at load and not in the
  // middle of a later call.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw RandrError(std::string("Cannot load ") + name + " (install it with lumaset): " + dlerror());
  return handle;
}

XcbLibrary load() {
  void* const xcb = open_library("libxcb.so.1");
  void* const randr = open_library("libxcb-randr.so.0");
  auto find = [&](const char* name) {
    // A name missing in libxcb-randr is sought in libxcb.
    void* symbol = dlsym(randr, name);
    if (!symbol) symbol = dlsym(xcb, name);
    if (!symbol) throw RandrError(std::string("libxcb lacks ") + name);
    return symbol;
  };
  XcbLibrary library;
// One assignment per name in the list; decltype gives each pointer its member's type.
#define LUMASET_XCB_FIND(name) library.name = reinterpret_cast<decltype(library.name)>(find(#name));
  LUMASET_XCB_FUNCTIONS(LUMASET_XCB_FIND)
#undef LUMASET_XCB_FIND
  library.randr_id = static_cast<xcb_extension_t*>(find("xcb_randr_id"));
  return library;  // the libraries stay loaded for the process's life
}

}  // namespace

// When load throws, the static stays uninitialised and the next call tries again.
const XcbLibrary& xcb_library() {
  static const XcbLibrary library = load();
  return library;
}

}  // namespace lumaset
