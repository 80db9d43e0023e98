// The command file: the named commands a machine's owner lets controllers
// run, read once at start-up. An INI file with the rules of lumaset's
// settings.ini (platform/ini_file.h: "%%" stands for "%"), one section per
// entry; the section's name is what a message's cmd_line names:
//
//   [volume]
//   run = /usr/bin/amixer set Master {}%%
//   argument = [0-9]{1,3}
//   user = alice
//
// `run` (required) is split into words at blanks; double quotes keep blanks
// inside a word and are removed, nothing else of a shell's syntax counts.
// `argument` (optional, at most 256 bytes) is the pattern a message's target
// must match whole (platform/anchored_pattern.h); the target then replaces
// every "{}" of the words, each staying one argument whatever the target
// holds. An entry with an argument has at least one "{}", one without has
// none, and the program's own word never holds one. `user` (optional, not
// on Windows) runs the entry as that user of the system; its program is
// then an absolute path.
//
// Thread-safe: plain values and pure functions.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/anchored_pattern.h"
#include "platform/command_runner.h"
#include "platform/system_accounts.h"

namespace agent {

// Longest `argument` pattern, in bytes.
inline constexpr size_t kMaxArgumentPattern = 256;

// The file cannot be used; the text names the entry and the problem.
class CommandFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct NamedCommand {
  std::string name;
  std::vector<std::string> words;  // `run` split into words
  std::shared_ptr<const platform::AnchoredPattern> argument;  // null: the entry takes no target
  std::optional<platform::Account> user;
};

// Looks up a user of the system by name.
using AccountLookup = std::function<std::optional<platform::Account>(const std::string& name)>;

// The words of a `run` value; nothing when a double quote is not closed.
std::optional<std::vector<std::string>> SplitRunWords(std::string_view run);

// The entries of the file's `text`, in the file's order. `source` names the
// file in messages; `windows` refuses entries with a user. Throws
// CommandFileError.
std::vector<NamedCommand> ParseCommandFile(const std::string& text, const std::string& source,
                                           const AccountLookup& accounts, bool windows);

// The argument vector of `entry` for `target` (ignored by an entry without
// argument). REQUIRES: the target matched the entry's pattern.
platform::Argv ArgumentVector(const NamedCommand& entry, const std::string& target);

}  // namespace agent
