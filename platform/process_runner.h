// ProcessRunner: the real CommandRunner, spawning processes with posix_spawn.
//
// Children get no descriptors of ours besides 0, 1 and 2, and default signal
// dispositions. Programs started without waiting are remembered and reaped
// (waitpid on their own pid, never on "any child") by ReapStarted, which every
// operation calls first; a long-running caller calls it on its own schedule
// too, so no zombies pile up and no waited-for status is ever stolen.
//
// Thread-safe.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/command_runner.h"
#include "platform/mutex.h"

namespace platform {

class ProcessRunner : public CommandRunner {
 public:
  // `shell` is the system shell used with "-c" for the shell ways.
  explicit ProcessRunner(std::string shell = "/bin/sh");

  void Start(const Argv& argv) override;
  int RunAndWait(const Argv& argv, const RunOptions& options = {}) override;
  CaptureResult RunAndCapture(const Argv& argv) override;
  CaptureResult ShellCapture(const std::string& command) override;
  int ShellWait(const std::string& command) override;
  void ShellStart(const std::string& command) override;
  std::string ShellRead(const std::string& command) override;
  std::string RunPipeline(const std::vector<Argv>& stages) override;

  // Reaps every started child that has ended. Returns how many are still running.
  size_t ReapStarted() override;

 private:
  Argv ShellArgv(const std::string& command) const;
  void Remember(pid_t pid);

  const std::string shell_;
  Mutex mu_;
  std::vector<pid_t> started_ GUARDED_BY(mu_);
};

// Waits for `pid` and returns its exit status (128 + signal when signalled).
int WaitForExit(pid_t pid);

}  // namespace platform
