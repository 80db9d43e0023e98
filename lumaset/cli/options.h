// lumaset's command line: short options "s:r:l:d:cfh" and the long options,
// parsed in the POSIX manner with glibc's getopt_long (grouping, attached or
// separate arguments, stop at the first non-option or "--", unique prefixes
// of long options).
//
// Not thread-safe: getopt keeps process-wide state, reset by every call.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaset {

struct CommandLine {
  // Option name in full as given ("-s", "--save", "--debug") -> argument
  // (empty for options without one); a later occurrence wins.
  std::map<std::string, std::string> options;
  // What follows the options.
  std::vector<std::string> args;
};

// A command line that cannot be parsed; what() describes the problem.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses argv[1..]. Throws OptionError.
CommandLine parse_command_line(const std::vector<std::string>& argv);

}  // namespace lumaset
