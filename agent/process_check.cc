#include "agent/process_check.h"

#include "platform/process_list.h"
#include "platform/text.h"

namespace agent {

bool checkIfProcessRunning(const std::string& processName, const std::string& proc_root) {
  const std::string wanted = platform::AsciiLower(processName);
  for (const auto& name : platform::ProcessNames(proc_root))
    if (platform::AsciiLower(name).find(wanted) != std::string::npos) return true;
  return false;
}

}  // namespace agent
