/*
 * Tallies exact matches in one listing of process names and turns that tally into the log text and
 * the verdict start-up acts on.
 */
#include "agent/single_instance.h"

#include <algorithm>

#include "platform/process_list.h"

namespace agent {

InstanceCount CountRunningInstances(const Env& env, const std::string& own_name) {
  const HostRole& role = env.identity.role;
  const std::string name = role.counts_own_name ? own_name : "relaymon.exe";
  auto names = platform::ProcessNames(env.settings.PROC_ROOT);
  InstanceCount result;
  result.count = std::count(names.begin(), names.end(), name);
  result.log_text = std::to_string(result.count);
  // The limit itself already refuses: with a limit of 2, a count of 1 passes and 2 does not.
  result.refused = result.count >= role.instance_limit;
  return result;
}

}  // namespace agent
