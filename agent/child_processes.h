// How the agent runs host programs: the environment its children get (ours
// without the agent's secrets and without the service manager's variables),
// the deadline of every program it waits for, and time budgets for a series
// of programs that must end within one window (the connect handler must end
// inside the broker's keep-alive).
//
// Thread-safe: the functions are pure (CaptureWithin is as safe as the Env's
// runner and log); a ProgramBudget belongs to the one call that made it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "agent/env.h"
#include "platform/process_runner.h"

namespace agent {

// No program the agent waits for runs longer than this.
inline constexpr std::chrono::seconds kProgramDeadline{10};
// The programs of the connect handler's role report, together. With its
// 1-second pause the handler then ends within the 5-second keep-alive.
inline constexpr std::chrono::milliseconds kConnectReportBudget{3000};
// The programs of one periodic role report, together: less than the time
// between two reports.
inline constexpr std::chrono::milliseconds kPeriodicReportBudget{15000};

// `ours` without RELAYMON_MQTT_PASSWORD and the variables through which a
// service manager talks to its service (NOTIFY_SOCKET, WATCHDOG_*,
// LISTEN_*, CREDENTIALS_DIRECTORY).
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& ours);

// The runner policy of the agent's process: that environment, that deadline.
platform::RunnerPolicy AgentRunnerPolicy(const std::vector<std::string>& ours);

// Hands out deadlines from one time budget, so that a series of programs
// ends within it; each program also gets at most `per_program`.
class ProgramBudget {
 public:
  ProgramBudget(std::chrono::milliseconds total, std::chrono::milliseconds per_program);

  // Options for the next program (the C locale, since its output is parsed,
  // and a deadline within what is left), or nothing once the budget is spent.
  std::optional<platform::RunOptions> Next() const;

 private:
  std::chrono::steady_clock::time_point end_;
  std::chrono::milliseconds per_program_;
};

// Runs `command` through the shell of env.runner with the budget's next
// options. Returns nothing, after a warning in the agent log, when the budget
// is spent; a program stopped at its deadline is logged too. Throws
// ProcessError when the shell cannot be started.
std::optional<platform::CaptureResult> CaptureWithin(const Env& env, const ProgramBudget& budget,
                                                     const std::string& command);

}  // namespace agent
