// CommandRunner: the one seam through which both programs run host programs.
//
// The ways of running a program:
//   Start          launch an argument vector, do not wait
//   RunAndWait     launch an argument vector, wait, return the exit status
//   RunAndCapture  launch, wait, collect stdout and stderr together (one
//                  trailing newline removed) with the exit status
//   ShellCapture   hand one command text to the system shell, as RunAndCapture
//   ShellWait      hand one command text to the shell and wait; its output goes
//                  to our own standard output
//   ShellStart     hand one command text to the shell, do not wait
//   ShellRead      hand one command text to the shell, wait, return its
//                  standard output whole (stderr not captured, status ignored)
//   RunPipeline    connect argument vectors stdout-to-stdin, wait for all,
//                  return the last stage's standard output whole
//
// An argument vector never passes through a shell. A program named without a
// folder is found through PATH. Failure to start a program throws
// ProcessError; a program that starts and fails is reported by its status.
// Exit statuses: the program's exit code, or 128 + signal number when a signal
// ended it.
//
// A waited program may have a deadline: it then runs in a process group of
// its own, and at the deadline the whole group is killed (status 137). Output
// is read from the program itself: once every waited process has ended,
// reading stops after a short grace even when something it left behind
// still holds the pipe.
//
// Thread-safe: implementations may be used from several threads at once.
#pragma once

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/system_accounts.h"

namespace platform {

using Argv = std::vector<std::string>;

struct CaptureResult {
  std::string output;
  int status = 0;
  bool timed_out = false;  // killed at its deadline
};

// A program that could not be started at all.
class ProcessError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RunOptions {
  // The child's whole environment as NAME=VALUE entries; the runner's
  // environment for children when absent.
  std::optional<std::vector<std::string>> env;
  // Connect the child's stdout and stderr to the null device.
  bool discard_output = false;
  // Run under the C locale (LC_ALL=C): for programs whose output is parsed.
  bool c_locale = false;
  // How long a waited program may run; the runner's default when absent.
  std::optional<std::chrono::milliseconds> deadline;
  // A waited program that may run as long as it takes, whatever the
  // runner's default deadline.
  bool no_deadline = false;
  // RunAndCapture only: keep at most this many bytes of the output; the rest
  // is read (the program never blocks on a full pipe) and dropped.
  std::optional<size_t> output_limit;
  // RunAndCapture only, POSIX only: run the program as this user of the
  // system (platform/account_child.h), which needs the rights to switch to
  // it. Its argument zero is then a path, not looked up in PATH, and a
  // program that cannot be started ends with status 127 and the reason as
  // its output instead of a ProcessError.
  std::optional<Account> account;
};

// The options of a program whose output is parsed: the C locale, so that
// its words and numbers do not follow the user's language.
inline RunOptions ParsedOutput() {
  RunOptions options;
  options.c_locale = true;
  return options;
}

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;

  virtual void Start(const Argv& argv) = 0;
  virtual int RunAndWait(const Argv& argv, const RunOptions& options = {}) = 0;
  virtual CaptureResult RunAndCapture(const Argv& argv, const RunOptions& options = {}) = 0;
  virtual CaptureResult ShellCapture(const std::string& command, const RunOptions& options = {}) = 0;
  virtual int ShellWait(const std::string& command, const RunOptions& options = {}) = 0;
  virtual void ShellStart(const std::string& command) = 0;
  virtual std::string ShellRead(const std::string& command, const RunOptions& options = {}) = 0;
  virtual std::string RunPipeline(const std::vector<Argv>& stages, const RunOptions& options = {}) = 0;

  // Reaps programs started without waiting that have ended; returns how many
  // still run. A long-running caller calls it on its own schedule. Runners
  // that start no real processes have nothing to reap.
  virtual size_t ReapStarted() { return 0; }
};

// Removes one trailing newline, as the capturing ways do.
std::string StripOneNewline(std::string text);

// Shell-quotes one word so that the POSIX shell reads it back unchanged.
std::string ShellQuote(const std::string& word);

}  // namespace platform
