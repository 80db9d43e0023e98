/*
 * Runs one entry of the command table as an argument vector, without a shell. Lookup, substitution
 * and checking happen on the calling thread, where a failure throws to the caller; the run itself
 * is handed to RunApart, and from then on its outcome can only be logged.
 */
#include "commands/named_command.h"

#include "agent/command_policy.h"
#include "commands/command_error.h"
#include "commands/handler_support.h"

namespace commands {

namespace {

// Only the first line of a run's output is logged: a chatty program's
// output beyond this is read and dropped.
constexpr size_t kKeptOutput = 4096;

// The first line of a program's output.
std::string FirstLine(const std::string& output) {
  // Either line-end character cuts: "bad\r\nmore" gives "bad". Output that begins with a line
  // break gives an empty text, and the status line then ends without it.
  const size_t end = output.find_first_of("\r\n");
  return end == std::string::npos ? output : output.substr(0, end);
}

}  // namespace

std::vector<std::string> AccountEnvironment(const platform::Account& user) {
  return {"HOME=" + user.home, "USER=" + user.name, "LOGNAME=" + user.name,
          "SHELL=" + (user.shell.empty() ? std::string("/bin/sh") : user.shell), "PATH=/usr/local/bin:/usr/bin:/bin"};
}

void RunNamedCommand(const CommandMessage& msg, const agent::Env& env) {
  const std::string& name = msg.Text(Member::cmd_line);
  const agent::NamedCommand* entry = env.commands->Find(name);
  if (entry == nullptr) throw CommandError("no entry " + name);
  // The target is read only for an entry that takes an argument, so other entries run from a
  // message without one.
  const std::string target = entry->argument ? msg.Printed(Member::target) : "";
  const platform::Argv argv = Checked(agent::ArgumentVector(*entry, target));
  env.print("Executing " + name);
  env.writeLog("Executing " + name);
  platform::RunOptions options;
  options.no_deadline = true;
  options.output_limit = kKeptOutput;
  if (entry->user) {
    options.account = entry->user;
    options.env = AccountEnvironment(*entry->user);
  }
  env.writeLog("Running " + name + (entry->user ? " as " + entry->user->name : "") + ": " + JoinWords(argv));
  // The locals are captured by copy because the program may outlast this call; `env` is captured
  // by reference and must outlive the task.
  env.RunApart([&env, name, argv, options] {
    try {
      const platform::CaptureResult r = env.runner->RunAndCapture(argv, options);
      if (r.status == 0) {
        env.writeLog(name + " ended with status 0");
        return;
      }
      const std::string first = FirstLine(r.output);
      env.writeLog(name + " ended with status " + std::to_string(r.status) + (first.empty() ? "" : ": " + first),
                   "WARNING");
    } catch (const std::exception& e) {
      env.writeLog(name + " could not be started: " + e.what(), "WARNING");
    } catch (...) {
      env.writeLog(name + " could not be started", "WARNING");
    }
  });
  // Means handed over, not finished: the program may still be running.
  env.print("Executed " + name);
  env.writeLog("Executed " + name);
}

}  // namespace commands
