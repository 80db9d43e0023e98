// The agent's command line: no option for the daemon, "-p -t TOPIC -m MSG"
// for one published message, "-S NAME VALUE" for a Windows user variable,
// "--version" for the version, "--verify" for the check of the set-up;
// "--settings-file FILE" with any of them reads the settings from a file of
// the service's.
// Parsed with getopt_long in the POSIX manner: grouping, attached or separate
// arguments, "--" ends the options, parsing stops at the first word that is
// not an option, long options by any unique prefix.
//
// Not thread-safe: getopt keeps global state. Start-up calls it once on the
// main thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace agent {

struct AgentOptions {
  // Set when the parser rejected the command line: its one-line description.
  std::optional<std::string> error;
  bool publish = false;       // -p
  bool set_variable = false;  // -S
  bool version = false;       // --version
  std::string topic;          // -t, the last one wins
  std::string message;        // -m, the last one wins
  bool verify = false;        // --verify
  std::optional<std::string> settings_file;  // --settings-file, the last one wins
  // -S: the second and third words after the program name, wherever -S
  // stands; absent when the command line is shorter than that.
  std::optional<std::pair<std::string, std::string>> variable;
};

AgentOptions ParseOptions(int argc, char** argv);

// The long options' names, as the parser is given them (without "--").
std::vector<std::string> LongOptionNames();

}  // namespace agent
