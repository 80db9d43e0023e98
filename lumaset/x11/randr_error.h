// RandrError: how lumaset-watch's X side reports a failure: libxcb or its
// RandR library that cannot be loaded (xcb_library.h), an X server that
// cannot be reached, lacks RandR or stops answering (randr_connection.h).
//
// Thread-safety: plain value.
#pragma once

#include <stdexcept>

namespace lumaset {

class RandrError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace lumaset
