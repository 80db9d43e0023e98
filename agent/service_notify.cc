#include "agent/service_notify.h"

#include <systemd/sd-daemon.h>

namespace agent {

void NotifyReady() { sd_notify(0, "READY=1"); }

void NotifyWatchdog() { sd_notify(0, "WATCHDOG=1"); }

}  // namespace agent
