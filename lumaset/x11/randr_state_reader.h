// Reads an X server's layout (RandrState) through libxcb-randr, as
// "xrandr -q" asks for it: the full screen resources (the server asks its
// drivers again), each output's info, the CRTCs' info, transforms, panning
// and gamma ramps, and of each output's properties only those lumaset
// records (properties.h) and the EDID, 100 longs of each as xrandr reads
// them. The questions of each step go out together: four round trips in
// all (one more for the names of atoms that properties hold), whatever the
// number of outputs.
//
// libxcb is loaded at the first call (xcb_library.h). Every reply is
// checked against its own length before a list in it is read.
//
// Not thread-safe: call it from one thread at a time (the library loads
// once, thread-safely; the connection lives for the one call).
#pragma once

#include <string>

#include "lumaset/x11/randr_error.h"
#include "lumaset/x11/randr_state.h"

namespace lumaset {

// Connects to `display` (a DISPLAY value), reads its first screen's layout
// and disconnects. Throws RandrError when libxcb cannot be loaded, there is
// no server, it lacks RandR 1.3, or a reply is missing or malformed.
RandrState read_randr_state(const std::string& display);

}  // namespace lumaset
