// ProcessRunner: the real CommandRunner, spawning processes with posix_spawn.
//
// Children get no descriptors of ours besides 0, 1 and 2, and default signal
// dispositions. A RunnerPolicy sets the environment every child gets and the
// deadline of every waited program where a call names none; the default
// policy passes our own environment and sets no deadline. Programs started without waiting are remembered and reaped
// (waitpid on their own pid, never on "any child") by ReapStarted, which every
// operation calls first; a long-running caller calls it on its own schedule
// too, so no zombies pile up and no waited-for status is ever stolen.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/command_runner.h"
#include "platform/mutex.h"

namespace platform {

struct RunnerPolicy {
  // The environment of every child (NAME=VALUE entries); our own when absent.
  std::optional<std::vector<std::string>> environment;
  // The deadline of every waited program; none when absent.
  std::optional<std::chrono::milliseconds> deadline;
};

class ProcessRunner : public CommandRunner {
 public:
  // `shell` is the system shell used with "-c" for the shell ways.
  explicit ProcessRunner(std::string shell = "/bin/sh", RunnerPolicy policy = {});

  void Start(const Argv& argv) override;
  int RunAndWait(const Argv& argv, const RunOptions& options = {}) override;
  CaptureResult RunAndCapture(const Argv& argv, const RunOptions& options = {}) override;
  CaptureResult ShellCapture(const std::string& command, const RunOptions& options = {}) override;
  int ShellWait(const std::string& command, const RunOptions& options = {}) override;
  void ShellStart(const std::string& command) override;
  std::string ShellRead(const std::string& command, const RunOptions& options = {}) override;
  std::string RunPipeline(const std::vector<Argv>& stages, const RunOptions& options = {}) override;

  // Reaps every started child that has ended. Returns how many are still running.
  size_t ReapStarted() override;

 private:
  Argv ShellArgv(const std::string& command) const;
  void Remember(pid_t pid);
  // The environment of one child, or nothing for our own unchanged.
  std::optional<std::vector<std::string>> ChildEnvironment(const RunOptions& options) const;
  std::optional<std::chrono::milliseconds> Deadline(const RunOptions& options) const;
  CaptureResult Capture(const Argv& argv, bool with_stderr, const RunOptions& options);

  const std::string shell_;
  const RunnerPolicy policy_;
  Mutex mu_;
  std::vector<pid_t> started_ GUARDED_BY(mu_);
};

// Waits for `pid` and returns its exit status (128 + signal when signalled).
int WaitForExit(pid_t pid);

}  // namespace platform
