// HostIdentity: who this machine is. Filled during start-up (the agent's
// Env carries it), before the network thread exists, and read by both
// threads without a lock afterwards.
#pragma once

#include <string>
#include <utility>

#include "agent/figure_selection.h"
#include "agent/roles.h"

namespace agent {

struct HostIdentity {
  std::string curos;               // "Windows", "Linux", ...: the system's name as reported
  std::string host;                // node name, lower-cased once: names the topics and the device
  std::string role_name;           // the name that chooses the role (RELAYMON_ROLE, else `host`), lower-cased
  std::string IP = "127.0.0.1";    // own LAN address
  std::string mac = "None";        // MAC text of the role's interface, or "None"
  HostRole role = RoleOf("", "");  // what `curos` and `role_name` make of the machine (SetSystem)
  // What the periodic health report carries: the role's designed report
  // unless start-up chose another (RELAYMON_FIGURES), with only the figures
  // whose hardware the machine has.
  HealthReportChoice report;

  // Sets the system's name, the (lower-cased) node name and the name of the
  // role (lower-cased; empty: the node name), and the role and designed
  // report they give.
  void SetSystem(std::string os, std::string node, std::string role_setting = "") {
    curos = std::move(os);
    host = std::move(node);
    role_name = role_setting.empty() ? host : std::move(role_setting);
    role = RoleOf(role_name, curos);
    report = DesignedHealthReport(role);
  }

  // The one answer to "is this Windows?".
  bool windows() const { return role.windows; }
};

}  // namespace agent
