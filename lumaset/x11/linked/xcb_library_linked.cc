// xcb_library() of the lumaset program, which links libxcb and libxcb-randr
// from their static libraries: the same function table, filled with the
// linked functions. The other programs and the tests load the shared
// libraries instead (../loaded/xcb_library_loaded.cc).
#include "lumaset/x11/xcb_library.h"

namespace lumaset {

const XcbLibrary& xcb_library() {
  static const XcbLibrary library = [] {
    XcbLibrary linked;
#define LUMASET_XCB_LINK(name) linked.name = &::name;
    LUMASET_XCB_FUNCTIONS(LUMASET_XCB_LINK)
#undef LUMASET_XCB_LINK
    linked.randr_id = &xcb_randr_id;
    return linked;
  }();
  return library;
}

}  // namespace lumaset
