// The parser of xrandr's verbose query ("xrandr -q --verbose"): cuts the text
// into one chunk per output, matches each chunk against the output pattern,
// turns the captures into xrandr options as profiles store them, and treats
// a closed laptop lid as a disconnected panel.
//
// Thread-safety: the compiled patterns are built once per process (thread-
// safe static initialisation) and only read afterwards; each call keeps its
// own match data.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumaset/configuration.h"

namespace platform {
class CommandRunner;
}

namespace lumaset {

inline constexpr const char* DEFAULT_LID_STATE_GLOB = "/proc/acpi/button/lid/*/state";

// The largest width or height a listed mode keeps; larger ones are cut to it.
inline constexpr unsigned MAX_MODE_DIMENSION = 65535;

// Runs "xrandr -q --verbose" with `runner` (its standard output alone, no
// shell) and parses it. Throws LumasetException ("Failed to run xrandr" for
// empty output or a missing xrandr, and the parse failures below).
std::pair<Configuration, ModeTable> parse_xrandr_output(
    platform::CommandRunner& runner, const std::string& lid_state_glob = DEFAULT_LID_STATE_GLOB);

// Parses the text of a verbose query. Throws LumasetException for empty text
// ("Failed to run xrandr"), no header line and unreadable chunks; other
// exceptions for a gamma part that is zero or not a number.
std::pair<Configuration, ModeTable> parse_xrandr_output(
    const std::string& xrandr_text, const std::string& lid_state_glob = DEFAULT_LID_STATE_GLOB);

// One output and its listed modes from one output's chunk of the query.
// Warnings go to `warnings`.
std::pair<XrandrOutput, std::vector<ModeInfo>> from_xrandr_output(const std::string& chunk,
                                                                  std::ostream& warnings = std::cerr);

// The "gamma" option of the gamma xrandr prints ("1.3:0.91:0.77"): the
// reciprocal of each part, rounded as profiles keep it. Throws
// std::invalid_argument for a part that is not a number and
// std::domain_error for a part that is zero.
std::string gamma_option(std::string_view printed);

// One line telling how far `pattern` (verbose syntax) matched `text`.
std::string debug_regexp(const std::string& pattern, const std::string& text);

// True when `output_name` is a laptop panel (eDP..., LVDS...) and exactly one
// lid state file matches `lid_state_glob` and reads "close...".
bool is_closed_lid(const std::string& output_name,
                   const std::string& lid_state_glob = DEFAULT_LID_STATE_GLOB);

}  // namespace lumaset
