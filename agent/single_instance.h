// The single-instance guard: counts the running copies of the agent (the
// starting one included) so that start-up can refuse to run beside another.
//
// Both variants read the kernel's process table under PROC_ROOT, whatever
// user or terminal started a process, and match whole process names, never
// a part of a command line. Which name is counted, and how many copies
// stop the start-up, is the role's (roles.h): the router and the NAS count
// processes that bear the agent's own process name, every other role
// processes named exactly "relaymon.exe".
//
// Thread-safe: reads the Env's settings and the file system only.
#pragma once

#include <string>

#include "agent/env.h"

namespace agent {

struct InstanceCount {
  long long count = 0;    // running copies seen
  std::string log_text;   // what start-up logs: the count
  bool refused = false;   // count reached the role's limit: another copy runs
};

// `own_name` is the kernel's name of this process. Counts for the role of
// env.identity.
InstanceCount CountRunningInstances(const Env& env, const std::string& own_name);

}  // namespace agent
