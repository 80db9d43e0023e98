#include "agent/single_instance.h"

#include <algorithm>

#include "agent/roles.h"
#include "platform/process_list.h"

namespace agent {

InstanceCount CountRunningInstances(const Env& env, const std::string& own_name) {
  const std::string& host = env.identity.host;
  const std::string name = CountsOwnName(host) ? own_name : "relaymon.exe";
  auto names = platform::ProcessNames(env.settings.PROC_ROOT);
  InstanceCount result;
  result.count = std::count(names.begin(), names.end(), name);
  result.log_text = std::to_string(result.count);
  result.refused = result.count >= InstanceLimit(host);
  return result;
}

}  // namespace agent
