#include "agent/roles.h"

namespace agent {

Role RoleOf(const std::string& host, const std::string& curos) {
  if (curos == "Windows") return Role::kWindows;
  if (host == "router") return Role::kRouter;
  if (host == "nas") return Role::kNas;
  if (host == "omv" || host == "openmediavault") return Role::kOmv;
  if (host == "asus") return Role::kAsus;
  return Role::kOther;
}

bool CountsOwnName(const std::string& host) { return host == "router" || host == "nas"; }

int InstanceLimit(const std::string& host) { return CountsOwnName(host) ? 2 : 3; }

std::string MacInterface(const std::string& host, const std::string& curos) {
  if (host == "raspberrypi") return "eth0";
  if (host == "server") return "enp2s0";
  if (host == "asus" && curos != "Windows") return "enp3s0f1";
  return "Ethernet";  // the adapter name Windows uses
}

}  // namespace agent
