// Reading the current layout: from the X server itself through
// libxcb-randr (randr_state_reader.h), built straight from the replies
// (layout_from_state.h) or, for a state only the parser reads plainly,
// written as xrandr's verbose query text (xrandr_query_text.h) and parsed as
// xrandr's own output is (xrandr_parser.h): both ways give the layout xrandr's
// output gives. xrandr is run
// instead when libxcb cannot be loaded, the server cannot be reached or
// lacks RandR 1.3, or the context asks for it; every failure then reads as
// xrandr's own.
//
// Not thread-safe: uses the caller's Context.
#pragma once

#include <string>
#include <utility>

#include "lumaset/configuration.h"
#include "lumaset/context.h"

namespace lumaset {

// The layout of the context's display. Throws LumasetException as
// parse_xrandr_output does.
std::pair<Configuration, ModeTable> read_current_layout(Context& context, const std::string& lid_state_glob);

}  // namespace lumaset
