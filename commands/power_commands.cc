#include "commands/power_commands.h"


namespace commands {

void handle_suspend(const CommandMessage&, const agent::Env& env) {
  env.print("suspending");
  const agent::Settings& s = env.settings;
  const std::string& host = env.identity.host;
  if (env.identity.curos == "Windows") {
    const std::string& action =
        host == "amd" || host == "amd1" ? s.WINDOWS_SHUTDOWN_COMMAND : s.WINDOWS_SUSPEND_COMMAND;
    env.runner->ShellWait(action);
    env.writeLog(action);
  } else if (host == "nas" || host == "octopi") {
    env.runner->Start({s.SBIN_POWEROFF_PATH});
  } else if (host == "openmediavault" || host == "omv") {
    env.runner->Start({s.POWEROFF});
  } else {
    // Returns once the machine has woken up again.
    platform::CaptureResult r = env.runner->ShellCapture(platform::ShellQuote(s.PM_SUSPEND));
    env.print(r.output);
    env.print(std::to_string(r.status));
  }
}

}  // namespace commands
