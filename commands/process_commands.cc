/*
 * Starts programs on behalf of a message without waiting for them to end. Where a command file is
 * in use, handle_command passes the message to RunNamedCommand and returns, so `cmd_line` is then
 * a name to look up and never reaches the shell.
 */
#include "commands/process_commands.h"

#include "agent/command_policy.h"
#include "commands/command_error.h"
#include "commands/named_command.h"

namespace commands {

namespace {
constexpr unsigned kErrorIconOk = 16;  // error icon and an OK button
}

void handle_command(const CommandMessage& msg, const agent::Env& env) {
  if (env.commands != nullptr && env.commands->command_file()) {
    RunNamedCommand(msg, env);
    return;
  }
  const std::string& cmd_line = msg.Text(Member::cmd_line);
  env.print("Executing " + cmd_line);
  env.writeLog("Executing " + cmd_line);
  // A C string ends at its first NUL, so a shell given "ls\0 -l" that way would see only "ls".
  if (cmd_line.find('\0') != std::string::npos)
    throw CommandError("a command line cannot hold a NUL character");
  try {
    env.runner->ShellStart(cmd_line);
  } catch (const platform::ProcessError&) {
    // Elsewhere the rethrow skips the "Executed" lines.
    if (!env.identity.windows()) throw;
    // The box waits for its user on a thread of its own: the agent goes on.
    if (!env.windows->ShowMessageBox("Your text", "Your title", kErrorIconOk))
      env.writeLog("The start failure is not shown: too many message boxes are open", "WARNING");
  }
  env.print("Executed " + cmd_line);
  env.writeLog("Executed " + cmd_line);
}

void handle_distrib(const CommandMessage&, const agent::Env& env) {
  env.print("distributin313g");
  env.runner->Start({env.settings.DISTRIB_SYSTEMCTL_PATH, "restart", "mqtt"});
}

}  // namespace commands
