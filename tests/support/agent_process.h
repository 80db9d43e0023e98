// AgentProcess: runs build/bin/relaymon (or any program) as a child for end
// to end tests. The child gets the test's environment without any
// RELAYMON_* variable, then safe defaults (log file in the helper's own temp
// folder, every host address on loopback), then the variables the test
// passes; standard input is /dev/null, standard output and standard error go
// to files that the test can read and wait on. The child is killed and
// reaped when the object goes away.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

class AgentProcess {
 public:
  enum class Stream { kStdout, kStderr, kLog };

  // `argv[0]` is the program to run (a path). Throws std::runtime_error
  // when the child cannot be created.
  AgentProcess(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~AgentProcess();
  AgentProcess(const AgentProcess&) = delete;
  AgentProcess& operator=(const AgentProcess&) = delete;

  // The relaymon executable of the build in use.
  static std::string RelaymonPath();
  // The environment a relaymon child needs to reach `port` on loopback as
  // user/password, with `node` as its node name.
  static std::map<std::string, std::string> BrokerEnv(int port, const std::string& user,
                                                      const std::string& password,
                                                      const std::string& node);
  // BrokerEnv, and a machine of its own under `folder`: a /sys whose
  // "Ethernet" interface has a MAC address, and an empty process table (the
  // guard would count agents of other tests on this machine: they bear the
  // same name).
  static std::map<std::string, std::string> IsolatedHostEnv(int port, const std::string& user,
                                                             const std::string& password, const std::string& node,
                                                             const std::string& folder);

  pid_t pid() const { return pid_; }
  const std::string& log_path() const { return log_path_; }
  std::string Read(Stream which = Stream::kStdout) const;
  std::vector<std::string> Lines(Stream which = Stream::kStdout) const;

  // Waits until `which` holds a whole line equal to `line`; the number of
  // such lines must reach `count`. False after `timeout`.
  bool WaitForLine(const std::string& line, Stream which = Stream::kStdout,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15), size_t count = 1) const;
  // Waits until `which` contains `text` anywhere.
  bool WaitForText(const std::string& text, Stream which = Stream::kStdout,
                   std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;

  // Waits for the child to end; its exit status (128 + signal when a signal
  // ended it), or nothing after `timeout` (the child keeps running).
  std::optional<int> WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
  bool Running();
  // Sends `sig` and, for SIGKILL/SIGTERM, reaps the child.
  void Kill(int sig = 9);

 private:
  std::string PathOf(Stream which) const;

  TempDir dir_;
  std::string out_path_, err_path_, log_path_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

}  // namespace testing_support
