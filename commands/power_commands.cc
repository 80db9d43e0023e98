#include "commands/power_commands.h"

#include <array>
#include <string_view>

namespace commands {

namespace {

// How "suspend" rests the machine.
enum class Rest {
  kWindowsShutdown,  // WINDOWS_SHUTDOWN_COMMAND through the shell, waited for
  kWindowsSuspend,   // WINDOWS_SUSPEND_COMMAND through the shell, waited for
  kSbinPoweroff,     // SBIN_POWEROFF_PATH started
  kPoweroff,         // POWEROFF started
  kPmSuspend,        // PM_SUSPEND through the shell, waited for until the machine wakes
};

struct PowerRow {
  std::string_view node;  // the lower-cased role name (RELAYMON_ROLE, else the node name)
  Rest on_windows;
  Rest elsewhere;
};

// The names whose machines rest otherwise than by suspending, matched like
// the role table's (the role's name, the node name unless RELAYMON_ROLE is
// set); any other name suspends (Windows' suspend command, or pm-suspend).
constexpr std::array<PowerRow, 6> kPowerTable{{
    {"amd", Rest::kWindowsShutdown, Rest::kPmSuspend},
    {"amd1", Rest::kWindowsShutdown, Rest::kPmSuspend},
    {"nas", Rest::kWindowsSuspend, Rest::kSbinPoweroff},
    {"octopi", Rest::kWindowsSuspend, Rest::kSbinPoweroff},
    {"openmediavault", Rest::kWindowsSuspend, Rest::kPoweroff},
    {"omv", Rest::kWindowsSuspend, Rest::kPoweroff},
}};

Rest RestOf(const agent::HostIdentity& id) {
  for (const PowerRow& row : kPowerTable)
    if (row.node == id.role_name) return id.windows() ? row.on_windows : row.elsewhere;
  return id.windows() ? Rest::kWindowsSuspend : Rest::kPmSuspend;
}

}  // namespace

void handle_suspend(const CommandMessage&, const agent::Env& env) {
  env.print("suspending");
  const agent::Settings& s = env.settings;
  const Rest rest = RestOf(env.identity);
  switch (rest) {
    case Rest::kWindowsShutdown:
    case Rest::kWindowsSuspend: {
      const std::string& action = rest == Rest::kWindowsShutdown ? s.WINDOWS_SHUTDOWN_COMMAND : s.WINDOWS_SUSPEND_COMMAND;
      env.runner->ShellWait(action);
      env.writeLog(action);
      break;
    }
    case Rest::kSbinPoweroff: env.runner->Start({s.SBIN_POWEROFF_PATH}); break;
    case Rest::kPoweroff: env.runner->Start({s.POWEROFF}); break;
    case Rest::kPmSuspend: {
      // Returns once the machine has woken up again.
      platform::CaptureResult r = env.runner->ShellCapture(platform::ShellQuote(s.PM_SUSPEND));
      env.print(r.output);
      env.print(std::to_string(r.status));
      break;
    }
  }
}

}  // namespace commands
