#include "agent/service_notify.h"

namespace agent {

// Windows has no notify protocol: the agent runs in the user's session,
// started at logon, not under a service manager.
void SendServiceState(const std::string&, const char*) {}

}  // namespace agent
