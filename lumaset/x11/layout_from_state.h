// The layout lumaset keeps (outputs and their listed modes) built straight
// from a RandR state: what the query parser (xrandr_parser.h) takes from
// the text xrandr_query_text writes for that state, without writing and
// matching the text. It answers only for states whose text the parser
// reads plainly (output and mode names of letters, digits, ".", "_", "-"
// and, in mode names, blanks; property values of printable characters on
// one line; numbers the patterns take); for any other it answers nothing,
// and the caller parses the written text instead.
//
// Thread-safety: a pure function apart from the lid-state files it reads
// and the warnings it writes.
#pragma once

#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "lumaset/configuration.h"
#include "lumaset/x11/randr_state.h"

namespace lumaset {

// The layout, or nothing when only the text's parse can tell it. A
// transform without a listed current mode is warned of on `warnings` as the
// parser warns. Throws RandrError when the maths library cannot be loaded.
std::optional<std::pair<Configuration, ModeTable>> layout_from_state(const RandrState& state,
                                                                     const std::string& lid_state_glob,
                                                                     std::ostream& warnings = std::cerr);

}  // namespace lumaset
