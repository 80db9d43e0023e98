#include "agent/vm_report.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/child_processes.h"
#include "agent/topic_syntax.h"
#include "agent/topics.h"
#include "platform/text.h"

namespace agent {

namespace {

// Splits at every run of two or more blanks; a single blank (as in the
// state "shut off") stays inside its field.
std::vector<std::string> SplitAtWideGaps(const std::string& line) {
  std::vector<std::string> fields;
  std::string current;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' && i + 1 < line.size() && line[i + 1] == ' ') {
      fields.push_back(current);
      current.clear();
      while (i < line.size() && line[i] == ' ') ++i;
      continue;
    }
    current += line[i++];
  }
  fields.push_back(current);
  return fields;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void TraceLine(const Env& env, Trace trace, const std::string& text) {
  if (trace == Trace::kConsole) env.print(text);
  else env.writeLog(text);
}

// The lines printed in both trace modes: the periodic report's belong to the
// periodic commentary, the connect handler's to the console.
void Say(const Env& env, Trace trace, const std::string& text) {
  if (trace == Trace::kConsole) env.print(text);
  else env.comment(text);
}

// Nothing when the budget leaves no time for the program or it had to be
// stopped: its answer is unknown. A program that cannot be started answers
// with the reason and a failed status.
std::optional<platform::CaptureResult> Capture(const Env& env, const ProgramBudget& budget,
                                               const std::string& command) {
  try {
    auto r = CaptureWithin(env, budget, command);
    if (!r || r->timed_out) return std::nullopt;
    return r;
  } catch (const platform::ProcessError& e) {
    return platform::CaptureResult{e.what(), -1};
  }
}

// A listed name that is not reported: printed and logged, in both trace modes.
void SkipName(const Env& env, const std::string& name, std::string_view why) {
  std::string line = "Skipped the VM name " + name + ": it ";
  line += why;
  env.print(line);
  env.writeLog(line, "WARNING");
}

}  // namespace

std::optional<std::vector<std::string>> report_vm_states(const Env& env, Trace trace,
                                                         std::chrono::milliseconds budget_time) {
  const Settings& s = env.settings;
  const ProgramBudget budget(budget_time, budget_time);
  const std::string virsh = platform::ShellQuote(s.VIRSH_PATH);
  Say(env, trace, "Getting VM info");
  std::string list_command = virsh + " list --all";
  TraceLine(env, trace, list_command);
  auto listed = Capture(env, budget, list_command);
  auto lines = Lines(listed ? listed->output : "");

  std::vector<std::pair<std::string, std::string>> vms;  // name -> state, in first-seen order
  for (size_t i = 2; i < lines.size(); ++i) {
    auto fields = SplitAtWideGaps(lines[i]);
    if (fields.size() < 3) continue;
    std::string id = platform::Trim(fields[0]), name = platform::Trim(fields[1]), state = platform::Trim(fields[2]);
    Say(env, trace, id + " " + name + " " + state);
    // virsh would read such a name as one of its own options; a name that
    // is not one topic level would publish somewhere else.
    if (!name.empty() && name[0] == '-') {
      SkipName(env, name, "begins with \"-\"");
      continue;
    }
    if (!IsOneTopicLevel(name)) {
      SkipName(env, name, kNotOneTopicLevel);
      continue;
    }
    // A VM named "stat" would publish on the machine's own stat topic: its
    // "1" or "0" there would overwrite the "on" and the last will's "off".
    if (name == "stat") {
      SkipName(env, name, "would publish on the machine's own stat topic");
      continue;
    }
    bool seen = false;
    for (const auto& vm : vms) seen = seen || vm.first == name;
    if (!seen) vms.emplace_back(name, state);
  }

  for (const auto& vm : vms) {
    std::string state_command = virsh + "  domstate " + platform::ShellQuote(vm.first);
    TraceLine(env, trace, state_command);
    auto answer = Capture(env, budget, state_command);
    if (!answer) continue;  // a state not learned is not reported
    TraceLine(env, trace, answer->output);
    // Nor is one that could not be read: the machine keeps the state last
    // published for it rather than being reported as off.
    if (answer->status != 0) continue;
    env.session->publish(VmStateTopic(s.TOPIC_ROOT, vm.first), platform::Trim(answer->output) == "running" ? "1" : "0",
                         true);
  }
  if (!listed || listed->status != 0) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& vm : vms) names.push_back(vm.first);
  return names;
}

}  // namespace agent
