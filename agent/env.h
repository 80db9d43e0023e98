// Env: the one environment of the agent, in the spirit of LevelDB's Env:
// everything a part works with besides its own arguments. The settings, the
// machine's identity, the program runner, the broker session, the console
// and log sinks, the router status record, the Windows facilities, the
// watchdog's view of the running handler, the agent's own program and the
// process's clock, pauses, re-execution and exit.
//
// Start-up builds the process's one Env (the only code that reads
// environment variables or asks the system who it is) and passes it to every
// part; tests build theirs over recording parts. No part of the agent or of
// its commands reads process-wide state of its own.
//
// Thread-safety: start-up fills the Env on the main thread before the
// network thread exists (the message worker, started a little earlier, reads
// it only for the messages the network thread hands it); afterwards it is
// only read, without a lock. What it points to is thread-safe as its own
// header says (the console, the log, the session, the runner and the status
// record are).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/console.h"
#include "agent/host_identity.h"
#include "agent/log.h"
#include "agent/publisher.h"
#include "agent/settings.h"
#include "agent/stats.h"
#include "platform/command_runner.h"
#include "platform/windows_facilities.h"

namespace agent {

class CommandPolicy;
class DesktopNotifier;
class DiscoveryClearer;
class DiscoveryPublisher;
class HandlerWatch;

// The agent's own program, as started.
struct SelfImage {
  std::string executable;         // argv[0]
  std::vector<std::string> argv;  // the whole command line, for a re-execution
  double file_timestamp = 0;      // FILE_TIMESTAMP: the executable's modification time at start-up
};

struct Env {
  Settings settings;
  HostIdentity identity;

  // Never null once start-up has made them, except `session`, which exists
  // from the broker session's creation on.
  Console* console = nullptr;
  Log* log = nullptr;
  platform::CommandRunner* runner = nullptr;
  Publisher* session = nullptr;
  Stats* stats = nullptr;
  platform::WindowsFacilities* windows = nullptr;
  DiscoveryPublisher* discovery = nullptr;  // only while discovery is on
  DiscoveryClearer* discovery_clear = nullptr;  // only while discovery is "clear"
  HandlerWatch* handlers = nullptr;  // the handlers running on the agent's threads, for the watchdog
  // The command policy (command_policy.h); null: the default one, which
  // lets every command through.
  const CommandPolicy* commands = nullptr;
  DesktopNotifier* notifier = nullptr;  // shows "notify" on the desktops; none on Windows

  SelfImage self;
  std::string notify_socket;  // the service manager's NOTIFY_SOCKET, or empty

  // Seams of the process; when empty, the real thing is used.
  std::function<double()> clock;                 // seconds since the epoch, with the fraction
  std::function<void(int)> sleep_seconds;        // pauses the calling thread
  std::function<void(const std::string&, const std::vector<std::string>&)> replace_process;  // execv
  std::function<void(int)> exit_process;         // ends the process with the status
  // Runs work that waits for a program without holding up the caller (a
  // named command, whose end is logged); a detached thread when empty.
  std::function<void(std::function<void()>)> run_apart;

  void print(std::string_view line) const { console->print(line); }
  // Where the periodic commentary goes (the loop's version and executable
  // time every tick, the reports' figures): the console, or nowhere when the
  // CONSOLE setting is "events". Start-up, connection and command lines,
  // refusals and failures are printed on the console itself.
  Console& commentary() const;
  void comment(std::string_view line) const { commentary().print(line); }
  void writeLog(std::string_view msg, std::string_view svr = "INFO") const { log->writeLog(msg, svr); }
  template <typename T>
    requires std::is_arithmetic_v<T>
  void writeLog(T msg, std::string_view svr = "INFO") const {
    log->writeLog(msg, svr);
  }

  double Now() const;
  void Sleep(int seconds) const;
  // Throws platform::ProcessError when the program cannot be started.
  void ReplaceProcess(const std::string& path, const std::vector<std::string>& argv) const;
  // The real exit flushes the stdio streams and ends without running static
  // destructors (the network thread may still be running).
  void ExitProcess(int status) const;
  void RunApart(std::function<void()> work) const;
};

}  // namespace agent
