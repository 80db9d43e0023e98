/*
 * Settles what a host program is started with: a filtered copy of the environment and a time
 * limit. A caller makes one ProgramBudget for a series and passes it to CaptureWithin for each
 * command, which asks Next for options just before the run. The budget stores only its end time,
 * so time spent between programs counts as well.
 */
#include "agent/child_processes.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "platform/environment_variables.h"

namespace agent {

namespace {

// Below this, a program could not even start and answer.
constexpr std::chrono::milliseconds kSmallestDeadline{50};

// (names compared as the system compares them: on Windows "Relaymon_Mqtt_Password"
// is the same variable)
bool Withheld(const std::string& entry) {
  static const std::string_view kNames[] = {"RELAYMON_MQTT_PASSWORD", "NOTIFY_SOCKET", "CREDENTIALS_DIRECTORY"};
  static const std::string_view kPrefixes[] = {"WATCHDOG_", "LISTEN_"};
  // An entry without "=" makes find return npos, and the whole entry is then the name.
  std::string_view name = std::string_view(entry).substr(0, entry.find('='));
  for (auto n : kNames)
    if (platform::SameVariableName(name, n)) return true;
  for (auto p : kPrefixes)
    if (name.size() >= p.size() && platform::SameVariableName(name.substr(0, p.size()), p)) return true;
  return false;
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& ours) {
  std::vector<std::string> env;
  std::copy_if(ours.begin(), ours.end(), std::back_inserter(env), [](const std::string& e) { return !Withheld(e); });
  return env;
}

platform::RunnerPolicy AgentRunnerPolicy(const std::vector<std::string>& ours) {
  return {ChildEnvironment(ours), kProgramDeadline};
}

ProgramBudget::ProgramBudget(std::chrono::milliseconds total, std::chrono::milliseconds per_program)
    : end_(std::chrono::steady_clock::now() + total), per_program_(per_program) {}

std::optional<platform::RunOptions> ProgramBudget::Next() const {
  // The cast drops fractions, and past the end the value is negative, which the next test also
  // catches.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end_ - std::chrono::steady_clock::now());
  if (left < kSmallestDeadline) return std::nullopt;
  platform::RunOptions options = platform::ParsedOutput();
  // With 700 ms left and 2000 per program, the program gets 700.
  options.deadline = std::min(left, per_program_);
  return options;
}

std::optional<platform::CaptureResult> CaptureWithin(const Env& env, const ProgramBudget& budget,
                                                     const std::string& command) {
  auto options = budget.Next();
  if (!options) {
    env.writeLog("Not run, no time left : " + command, "WARNING");
    return std::nullopt;
  }
  auto r = env.runner->ShellCapture(command, *options);
  // The result of a stopped program is still returned, so callers that need complete output must
  // look at timed_out.
  if (r.timed_out) env.writeLog("Stopped at its deadline : " + command, "WARNING");
  return r;
}

}  // namespace agent
