// CommandPolicy: the gate between a command message and the dispatcher,
// where the machine itself decides what it carries out, whoever may publish
// on its command topic. Two settings make it:
//
// - RELAYMON_COMMANDS, the allow-list: the cmd values this machine carries
//   out ("stats,getstats,nas_cmd"), or "all" (the default). A message whose
//   cmd is not listed reaches no handler.
// - RELAYMON_COMMAND_FILE, the command file (command_file.h): when it exists,
//   "command" no longer hands shell text to the shell; its cmd_line names an
//   entry of the file, and only that entry's program runs, with the target
//   checked against the entry's pattern.
//
// The default policy (neither setting given, no file) lets everything
// through and changes nothing. The dispatcher asks Refusal for every
// message; discovery asks Allows and Entries which buttons to announce; the
// verification of a machine's settings asks AllowedNames.
//
// Thread-safe: fixed at start-up before the network thread exists, read
// without a lock afterwards.
#pragma once

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "agent/command_file.h"
#include "agent/settings_values.h"

namespace agent {

// A setting or the command file cannot be used: start-up stops (status 2).
class CommandPolicyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The names of an allow-list value ("all": nothing, meaning every command),
// or the problem with it.
struct CommandList {
  std::optional<std::set<std::string, std::less<>>> names;
  std::string problem;
};
CommandList ParseCommandList(const std::string& value);

// What the gate looks at in one message.
struct GateRequest {
  std::string cmd;                        // printed form
  bool cmd_is_text = false;
  std::optional<std::string> cmd_line;    // when present and text
  std::optional<std::string> target;      // printed form, when present
};

class CommandPolicy {
 public:
  // Everything allowed, no command file: the designed behaviour.
  CommandPolicy() = default;

  // From the settings: the allow-list, and the command file when it exists
  // (read and checked now). `windows` refuses entries with a user. Throws
  // CommandPolicyError naming the setting or the file.
  static CommandPolicy Load(const Settings& settings, bool windows,
                            const AccountLookup& accounts = platform::FindAccount);

  // For tests: a policy from its parts.
  CommandPolicy(std::optional<std::set<std::string, std::less<>>> allowed, std::optional<std::string> file,
                std::vector<NamedCommand> entries);

  // Whether messages with this cmd reach their handler.
  bool Allows(std::string_view cmd) const;
  // The commands this machine carries out, in the dispatcher's order.
  std::vector<std::string_view> AllowedNames() const;
  // True when RELAYMON_COMMANDS is "all".
  bool AllowsAll() const { return !allowed_; }

  // The command file in force, when one was read.
  const std::optional<std::string>& command_file() const { return file_; }
  // Its entries, in the file's order (none without a file).
  const std::vector<NamedCommand>& Entries() const { return entries_; }
  const NamedCommand* Find(std::string_view name) const;

  // The gate: the line that refuses the message, or nothing when it may
  // reach its handler.
  std::optional<std::string> Refusal(const GateRequest& request) const;

 private:
  std::optional<std::set<std::string, std::less<>>> allowed_;  // nothing: all
  std::optional<std::string> file_;
  std::vector<NamedCommand> entries_;
};

}  // namespace agent
