#include "agent/router_probe.h"

namespace agent {

void check_router(Publisher&, platform::CommandRunner&) {}

}  // namespace agent
