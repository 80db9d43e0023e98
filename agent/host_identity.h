// HostIdentity: who this machine is. Filled during start-up (the agent's
// Env carries it), before the network thread exists, and read by both
// threads without a lock afterwards.
#pragma once

#include <string>
#include <utility>

#include "agent/roles.h"

namespace agent {

struct HostIdentity {
  std::string curos;               // "Windows", "Linux", ...: the system's name as reported
  std::string host;                // node name, lower-cased once
  std::string IP = "127.0.0.1";    // own LAN address
  std::string mac = "None";        // MAC text of the role's interface, or "None"
  HostRole role = RoleOf("", "");  // what `curos` and `host` make of the machine (SetSystem)

  // Sets the system's name and the (lower-cased) node name, and the role
  // they give.
  void SetSystem(std::string os, std::string node) {
    curos = std::move(os);
    host = std::move(node);
    role = RoleOf(host, curos);
  }

  // The one answer to "is this Windows?".
  bool windows() const { return role.windows; }
};

}  // namespace agent
