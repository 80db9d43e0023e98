#include "agent/vm_report.h"

namespace agent {

void report_vm_states(Publisher&, platform::CommandRunner&, Trace) {}

}  // namespace agent
