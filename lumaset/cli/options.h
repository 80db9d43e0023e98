// lumaset's command line. One table, `option_table()`, names every option
// once (short letter, long name, argument, help text and the field of
// `CommandLine` it sets); the getopt tables, the help lines and the settings
// that settings.ini may give are all made from it. Parsing follows the POSIX
// manner with glibc's getopt_long (grouping, attached or separate arguments,
// stop at the first non-option or "--", unique prefixes of long options).
//
// Not thread-safe: getopt keeps process-wide state, reset by every call.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumaset {

// What one run was asked to do. An option given both in its short and its
// long form takes the short form's argument; a later occurrence of the same
// form wins.
struct CommandLine {
  bool help = false;                           // -h, --help
  bool change = false;                         // -c, --change
  std::optional<std::string> default_profile;  // -d, --default
  std::optional<std::string> load;             // -l, --load
  std::optional<std::string> save;             // -s, --save
  std::optional<std::string> remove;           // -r, --remove
  bool reload = false;                         // -f: reload a profile in effect
  bool batch = false;
  bool current = false;
  bool config = false;
  bool cycle = false;
  bool debug = false;
  bool detected = false;
  bool dry_run = false;
  bool fingerprint = false;
  bool match_edid = false;
  bool force = false;  // --force: reload, and let --save overwrite
  bool list = false;
  std::optional<std::string> skip_options;
  bool version = false;
  // What follows the options.
  std::vector<std::string> args;

  // -f or --force.
  bool reload_forced() const { return reload || force; }

  // Takes defaults from settings.ini ("--default" -> value): an option the
  // command line left unset takes the setting's value; a flag is set by its
  // mere presence. Names that are no long option are ignored.
  void add_settings(const std::map<std::string, std::string>& settings);

  bool operator==(const CommandLine&) const = default;
};

// One option of the table.
struct OptionSpec {
  char short_name;                                // 0 when there is none
  const char* long_name;                          // nullptr when there is none
  const char* argument;                           // "<profile>"; nullptr for a flag
  const char* help;                               // nullptr: not in the help; "\n" continues
  bool CommandLine::*flag;                        // set for a flag
  std::optional<std::string> CommandLine::*value; // set for an option with argument
  // Where the option stands among the candidates that an ambiguous prefix of
  // a long option lists.
  int prefix_rank;
};

// Every option, in the order of the help text.
std::span<const OptionSpec> option_table();

// The option lines of the help text, made from the table.
std::string option_help_lines();

// A command line that cannot be parsed; what() describes the problem.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses argv[1..]. Throws OptionError.
CommandLine parse_command_line(const std::vector<std::string>& argv);

}  // namespace lumaset
