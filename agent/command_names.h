// The names of the commands the dispatcher carries out, in the order it
// compares them. The dispatch table (commands/dispatch_table.cc) is checked
// against this list when it is compiled; the allow-list setting and the
// command policy (command_policy.h) name commands from it.
//
// Thread-safe: constant data.
#pragma once

#include <array>
#include <string_view>

namespace agent {

inline constexpr std::array<std::string_view, 14> kCommandNames = {
    "command", "nas_cmd",  "distrib", "uci",    "banip",   "vnc",   "getstats",
    "display", "display2", "displ",   "xrandr", "suspend", "stats", "notify",
};

// True when `name` is one of kCommandNames.
constexpr bool IsCommandName(std::string_view name) {
  for (std::string_view n : kCommandNames)
    if (n == name) return true;
  return false;
}

}  // namespace agent
