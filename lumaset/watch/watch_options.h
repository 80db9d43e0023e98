// lumaset-watch's command line. One table, `watch_option_table()`, names
// every option once (long name, argument, help text); the getopt table and
// the help lines are made from it. Parsing follows lumaset's manner (POSIX
// order, attached or separate arguments, unique prefixes of long options)
// and its messages.
//
// Not thread-safe: getopt keeps process-wide state, reset by every call.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaset {

// The settle time when --settle is not given, and the longest one taken.
inline constexpr std::chrono::milliseconds DEFAULT_SETTLE{500};
inline constexpr std::chrono::milliseconds LONGEST_SETTLE{60000};

struct WatchCommandLine {
  bool help = false;
  bool version = false;
  bool once = false;                           // handle one change, then exit
  std::optional<std::string> default_profile;  // --default
  std::chrono::milliseconds settle = DEFAULT_SETTLE;

  bool operator==(const WatchCommandLine&) const = default;
};

struct WatchOptionSpec {
  char short_name;  // 0 when there is none
  const char* long_name;
  const char* argument;  // "<profile>"; nullptr for a flag
  const char* help;      // "\n" continues on the next line
};

// Every option, in the order of the help text.
std::span<const WatchOptionSpec> watch_option_table();

// The whole help text.
std::string watch_help_text();

// A command line that cannot be parsed; what() describes the problem.
class WatchOptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses argv[1..]. Throws WatchOptionError.
WatchCommandLine parse_watch_command_line(const std::vector<std::string>& argv);

}  // namespace lumaset
