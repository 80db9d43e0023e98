// The periodic loop of the main thread: starts the session's network
// thread, then ticks every 5 seconds for the rest of the process's life,
// publishing the role's periodic report and the machine's health report
// (figure_selection.h) when due and, on systems other than
// Windows, watching the agent's own executable for changes (what a change
// brings is the role's: roles.h). With discovery on, each tick also makes the
// republish that the controller's "online" asked for too soon after the
// last one (discovery_publisher.h), once its time has come.
//
// A report is due when NEXT_CHECK lies strictly before the whole-second
// clock; NEXT_CHECK then moves 10 (Windows) or 20 seconds ahead of it.
//
// Runs on the main thread only.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/env.h"
#include "agent/figure_report.h"
#include "platform/system_figures.h"

namespace agent {

// Runs the loop over `env` (its clock and pauses, its own program for the
// executable check) for the rest of the process's life, calling `each_tick`
// (when given) after every tick. REQUIRES: env.session is set.
[[noreturn]] void run_periodic_loop(const Env& env, const std::function<void()>& start_network_thread,
                                    const std::function<void()>& each_tick = {});

// The loop's state and one tick of it, driven by run_periodic_loop and, one
// tick at a time, by tests.
class PeriodicLoop {
 public:
  // REQUIRES: `env` outlives the loop.
  explicit PeriodicLoop(const Env& env);

  // Prints which loop runs, starts the network thread, sets NEXT_CHECK to 0.
  void Begin(const std::function<void()>& start_network_thread);
  // Sleep, executable check, and the report when due.
  void Tick();

  long long next_check() const { return next_check_; }  // NEXT_CHECK

 private:
  bool windows() const { return env_.identity.windows(); }
  void PublishWindowsReport();
  void PublishRoleReport(double now);
  void PublishHealthReport(double now);
  void SelfUpdate(double mtime);
  void NoteMissing(const std::vector<std::string>& missing);

  const Env& env_;
  platform::CpuUsageMeter cpu_;
  std::optional<FigureReader> figures_;  // with a figure report only
  long long next_check_ = 0;
  std::set<std::string> missing_;  // figures already logged as missing
};

}  // namespace agent
