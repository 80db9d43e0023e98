/*
 * Decides whether a command message may go on to its handler. Load builds the policy from the
 * allow-list and the command file, and throws when either cannot be used. Refusal then tests a
 * message against the allow-list first and, for "command" with a file in force, against the named
 * entry and its pattern.
 */
#include "agent/command_policy.h"

#include "agent/command_names.h"
#include "platform/own_file.h"
#include "platform/text.h"

namespace agent {

CommandList ParseCommandList(const std::string& value) {
  CommandList out;
  // "all" counts only alone; in "all,stats" it goes through the loop and is refused as an unknown
  // name.
  if (platform::Trim(value) == "all") return out;
  std::set<std::string, std::less<>> names;
  size_t from = 0;
  for (;;) {
    const size_t comma = value.find(',', from);
    const std::string name = platform::Trim(value.substr(from, comma == std::string::npos ? comma : comma - from));
    // Reached by an empty value and by a trailing comma as well, so "" is a problem and not a list
    // that allows nothing.
    if (name.empty()) {
      out.problem = platform::Quoted(value) + " has an empty name (a list of command names, or \"all\")";
      return out;
    }
    if (!IsCommandName(name)) {
      // names stays unset here, which would read as "all"; a caller has to look at problem before
      // using names, as Load does.
      out.problem = platform::Quoted(name) + " is not a command name";
      return out;
    }
    names.insert(name);
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  out.names = std::move(names);
  return out;
}

CommandPolicy::CommandPolicy(std::optional<std::set<std::string, std::less<>>> allowed,
                             std::optional<std::string> file, std::vector<NamedCommand> entries)
    : allowed_(std::move(allowed)), file_(std::move(file)), entries_(std::move(entries)) {}

CommandPolicy CommandPolicy::Load(const Settings& settings, bool windows, const AccountLookup& accounts) {
  CommandList list = ParseCommandList(settings.COMMANDS);
  if (!list.problem.empty()) throw CommandPolicyError("RELAYMON_COMMANDS: " + list.problem);
  const std::string& path = settings.COMMAND_FILE;
  platform::OwnFileRead file = platform::ReadOwnFile(path);
  // Tested before problem, because an absent file is a normal case: file_ stays unset and Refusal
  // applies the allow-list alone.
  if (file.missing) return CommandPolicy(std::move(list.names), std::nullopt, {});
  if (!file.problem.empty()) throw CommandPolicyError("the command file " + path + " is not used: " + file.problem);
  try {
    return CommandPolicy(std::move(list.names), path, ParseCommandFile(file.text, path, accounts, windows));
  } catch (const CommandFileError& e) {
    throw CommandPolicyError(std::string("the command file is not used: ") + e.what());
  }
}

bool CommandPolicy::Allows(std::string_view cmd) const { return !allowed_ || allowed_->count(cmd) != 0; }

std::vector<std::string_view> CommandPolicy::AllowedNames() const {
  std::vector<std::string_view> out;
  for (std::string_view name : kCommandNames)
    if (Allows(name)) out.push_back(name);
  return out;
}

const NamedCommand* CommandPolicy::Find(std::string_view name) const {
  for (const auto& entry : entries_)
    if (entry.name == name) return &entry;
  return nullptr;
}

std::optional<std::string> CommandPolicy::Refusal(const GateRequest& r) const {
  // Under a list, a cmd that is not text is refused even when its printed form spells a listed
  // name.
  if (allowed_ && !(r.cmd_is_text && Allows(r.cmd)))
    return "Refused command " + r.cmd + ": not allowed on this machine (RELAYMON_COMMANDS)";
  // Without a command file, and for every other command, the handler decides.
  if (!file_ || !r.cmd_is_text || r.cmd != "command" || !r.cmd_line) return std::nullopt;
  const NamedCommand* entry = Find(*r.cmd_line);
  if (entry == nullptr) return "Refused command line: no entry " + *r.cmd_line + " in " + *file_;
  const std::string head = "Refused command line " + entry->name + ": ";
  if (!entry->argument) {
    // Refused here because ArgumentVector would silently drop the target.
    if (r.target) return head + "it takes no target";
    return std::nullopt;
  }
  if (!r.target) return head + "it needs a target";
  // Program arguments end at the first NUL, so a target holding one would reach the program
  // shorter than the text that was matched.
  if (r.target->find('\0') != std::string::npos || !entry->argument->Matches(*r.target))
    return head + "the target does not match its argument pattern";
  // From here on the target has matched, which is what ArgumentVector requires.
  return std::nullopt;
}

}  // namespace agent
