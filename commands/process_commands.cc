#include "commands/process_commands.h"

#include "agent/console.h"
#include "agent/log.h"
#include "commands/command_error.h"

namespace commands {

namespace {
constexpr unsigned kErrorIconOk = 16;  // error icon and an OK button
}

void handle_command(const CommandMessage& msg, const CommandContext& ctx) {
  const std::string& cmd_line = msg.Text(Member::cmd_line);
  agent::print("Executing " + cmd_line);
  agent::writeLog("Executing " + cmd_line);
  if (cmd_line.find('\0') != std::string::npos)
    throw CommandError("a command line cannot hold a NUL character");
  try {
    ctx.runner.ShellStart(cmd_line);
  } catch (const platform::ProcessError&) {
    if (ctx.identity.curos != "Windows") throw;
    ctx.windows.ShowMessageBox("Your text", "Your title", kErrorIconOk);
  }
  agent::print("Executed " + cmd_line);
  agent::writeLog("Executed " + cmd_line);
}

void handle_distrib(const CommandMessage&, const CommandContext& ctx) {
  agent::print("distributin313g");
  ctx.runner.Start({ctx.settings.DISTRIB_SYSTEMCTL_PATH, "restart", "mqtt"});
}

}  // namespace commands
