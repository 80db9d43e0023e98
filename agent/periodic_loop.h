// The periodic loop of the main thread: starts the session's network
// thread, then ticks every 5 seconds for the rest of the process's life,
// publishing the machine's report when due and, on systems other than
// Windows, watching the agent's own executable for changes.
//
// A report is due when NEXT_CHECK lies strictly before the whole-second
// clock; NEXT_CHECK then moves 10 (Windows) or 20 seconds ahead of it.
//
// Runs on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "agent/discovery_publisher.h"
#include "agent/host_identity.h"
#include "agent/publisher.h"
#include "agent/settings.h"
#include "platform/command_runner.h"
#include "platform/system_figures.h"
#include "platform/windows_facilities.h"

namespace agent {

struct LoopContext {
  Publisher& session;
  platform::CommandRunner& runner;
  platform::WindowsFacilities& windows;
  std::function<void()> start_network_thread;
  std::string executable;         // the agent's own executable, resolved at start-up
  std::vector<std::string> argv;  // the whole command line, for the re-execution on the NAS
  double file_timestamp = 0;      // FILE_TIMESTAMP taken at start-up
  DiscoveryPublisher* discovery = nullptr;  // when discovery is on: follows the VM report

  // Seams for tests; when empty, the real thing is used.
  std::function<double()> clock = nullptr;              // seconds since the epoch, with the fraction
  std::function<void(int)> sleep_seconds = nullptr;     // pauses the thread
  std::function<void(const std::string&, const std::vector<std::string>&)> replace_process = nullptr;  // execv
  std::function<void(int)> exit_process = nullptr;     // ends the process with the status; never returns
};

[[noreturn]] void run_periodic_loop(const LoopContext& ctx);

// The loop's state and one tick of it, driven by run_periodic_loop and, one
// tick at a time, by tests.
class PeriodicLoop {
 public:
  PeriodicLoop(const LoopContext& ctx, HostIdentity identity, Settings settings);

  // Prints which loop runs, starts the network thread, sets NEXT_CHECK to 0.
  void Begin();
  // Sleep, executable check, and the report when due.
  void Tick();

  long long next_check() const { return next_check_; }  // NEXT_CHECK

 private:
  bool windows() const { return identity_.curos == "Windows"; }
  double Now() const;
  void Sleep(int seconds) const;
  void PublishWindowsReport();
  void RoleReport(double now);
  void SelfUpdate(double mtime);
  void NoteMissing(const std::vector<std::string>& missing);
  std::string ReportTopic() const { return "home-assistant/" + identity_.host + "/hwstats"; }

  const LoopContext& ctx_;
  const HostIdentity identity_;
  const Settings settings_;
  platform::CpuUsageMeter cpu_;
  long long next_check_ = 0;
  std::set<std::string> missing_;  // figures already logged as missing
};

}  // namespace agent
