#include "commands/power_commands.h"

#include "agent/console.h"
#include "agent/log.h"

namespace commands {

void handle_suspend(const CommandMessage&, const CommandContext& ctx) {
  agent::print("suspending");
  const agent::Settings& s = ctx.settings;
  const std::string& host = ctx.identity.host;
  if (ctx.identity.curos == "Windows") {
    const std::string& action =
        host == "amd" || host == "amd1" ? s.WINDOWS_SHUTDOWN_COMMAND : s.WINDOWS_SUSPEND_COMMAND;
    ctx.runner.ShellWait(action);
    agent::writeLog(action);
  } else if (host == "nas" || host == "octopi") {
    ctx.runner.Start({s.SBIN_POWEROFF_PATH});
  } else if (host == "openmediavault" || host == "omv") {
    ctx.runner.Start({s.POWEROFF});
  } else {
    // Returns once the machine has woken up again.
    platform::CaptureResult r = ctx.runner.ShellCapture(platform::ShellQuote(s.PM_SUSPEND));
    agent::print(r.output);
    agent::print(std::to_string(r.status));
  }
}

}  // namespace commands
