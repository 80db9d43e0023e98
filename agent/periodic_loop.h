// The periodic loop of the main thread: starts the session's network
// thread, then ticks every 5 seconds for the rest of the process's life,
// publishing the machine's report when due and, on systems other than
// Windows, watching the agent's own executable for changes.
//
// Runs on the main thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "agent/publisher.h"
#include "platform/command_runner.h"
#include "platform/windows_facilities.h"

namespace agent {

struct LoopContext {
  Publisher& session;
  platform::CommandRunner& runner;
  platform::WindowsFacilities& windows;
  std::function<void()> start_network_thread;
  std::string executable;         // the agent's own executable, as started (argv[0])
  std::vector<std::string> argv;  // the whole command line, for the re-execution on the NAS
  double file_timestamp = 0;      // FILE_TIMESTAMP taken at start-up
};

[[noreturn]] void run_periodic_loop(const LoopContext& ctx);

}  // namespace agent
