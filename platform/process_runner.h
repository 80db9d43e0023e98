// ProcessRunner: the real CommandRunner, spawning processes with posix_spawn
// (POSIX) or CreateProcessW (Windows).
//
// Children get no descriptors or handles of ours besides standard input,
// output and error, and on POSIX default signal dispositions. Programs
// started without waiting are remembered and reaped (waitpid on their own
// pid, never on "any child"; on Windows their handles are closed) by
// ReapStarted, which every operation calls first; a long-running caller calls
// it on its own schedule too, so no zombies pile up and no waited-for status
// is ever stolen.
//
// On Windows an argument vector becomes one command line quoted by the
// rules every C runtime and CommandLineToArgvW read back (see
// windows_command_line.h), so each value arrives as one argument. A batch
// file (.bat, .cmd) is refused when an argument holds characters that
// cmd.exe would act on, since cmd.exe re-reads a batch file's command line.
// The shell ways hand the text to cmd.exe as "/d /s /c <text>" when the
// shell is cmd.exe, otherwise as one quoted "-c" argument.
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/command_runner.h"

namespace platform {

class ProcessRunner : public CommandRunner {
 public:
  // `shell` is the system shell used for the shell ways.
  explicit ProcessRunner(std::string shell = DefaultShell());

  // "/bin/sh" on POSIX, "cmd.exe" on Windows.
  static std::string DefaultShell();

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
  void Remember(std::intptr_t child);

  const std::string shell_;
  std::mutex mu_;
  std::vector<std::intptr_t> started_;  // GUARDED_BY(mu_): pids, or process handles on Windows
};

// Waits for `child` (a pid; on Windows a process handle, closed afterwards)
// and returns its exit status (128 + signal when a signal ended it).
int WaitForExit(std::intptr_t child);

}  // namespace platform
