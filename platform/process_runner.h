// ProcessRunner: the real CommandRunner, spawning processes with posix_spawn
// (POSIX) or CreateProcessW (Windows).
//
// A program captured as another user (RunOptions::account, POSIX) is forked
// as an account child instead (account_child.h).
//
// Children get no descriptors or handles of ours besides standard input,
// output and error, and on POSIX default signal dispositions. A RunnerPolicy
// sets the environment every child gets and the deadline of every waited
// program where a call names none; the default policy passes our own
// environment and sets no deadline. Programs started without waiting are
// remembered and reaped (waitpid on their own pid, never on "any child"; on
// Windows their handles are closed) by ReapStarted, which every operation
// calls first; a long-running caller calls it on its own schedule too, so no
// zombies pile up and no waited-for status is ever stolen.
//
// A waited program with a deadline runs in a process group of its own on
// POSIX and in a job object of its own on Windows; at the deadline the group
// or the job (the program and every process it started) is ended, with
// status 137 in both cases.
//
// On Windows an argument vector becomes one command line quoted by the
// rules every C runtime and CommandLineToArgvW read back (see
// windows_command_line.h), so each value arrives as one argument. A batch
// file (.bat, .cmd) is refused when an argument holds characters that
// cmd.exe would act on, since cmd.exe re-reads a batch file's command line.
// The shell ways hand the text to cmd.exe as "/d /s /c <text>" when the
// shell is cmd.exe, otherwise as one quoted "-c" argument. The C locale
// (RunOptions::c_locale) sets LC_ALL=C there too: Windows programs take
// their language from the user's settings and ignore it, ports of POSIX
// programs honour it.
//
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // `shell` is the system shell used for the shell ways.
  explicit ProcessRunner(std::string shell = DefaultShell(), RunnerPolicy policy = {});

  // "/bin/sh" on POSIX, "cmd.exe" on Windows.
  static std::string DefaultShell();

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
  void Remember(std::intptr_t child);
  // The environment of one child, or nothing for our own unchanged.
  std::optional<std::vector<std::string>> ChildEnvironment(const RunOptions& options) const;
  std::optional<std::chrono::milliseconds> Deadline(const RunOptions& options) const;

  const std::string shell_;
  const RunnerPolicy policy_;
  Mutex mu_;
  std::vector<std::intptr_t> started_ GUARDED_BY(mu_);  // pids, or process handles on Windows
};

// Waits for `child` (a pid; on Windows a process handle, closed afterwards)
// and returns its exit status (128 + signal when a signal ended it).
int WaitForExit(std::intptr_t child);

}  // namespace platform
