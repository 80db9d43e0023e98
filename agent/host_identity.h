// HostIdentity: who this machine is. Filled during start-up (the agent's
// Env carries it), before the network thread exists, and read by both
// threads without a lock afterwards.
#pragma once

#include <string>

namespace agent {

struct HostIdentity {
  std::string curos;               // "Windows", "Linux", ...; only == "Windows" matters
  std::string host;                // node name, lower-cased once
  std::string IP = "127.0.0.1";    // own LAN address
  std::string mac = "None";        // MAC text of the role's interface, or "None"
};

}  // namespace agent
