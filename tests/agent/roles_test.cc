#include "agent/roles.h"

#include <gtest/gtest.h>

namespace {

struct RoleCase {
  const char* host;
  const char* curos;
  const char* mac_interface;
  bool own_name;
  int limit;
};

TEST(Roles, InterfaceAndGuardByNodeNameAndSystem) {
  const RoleCase cases[] = {
      {"router", "Linux", "Ethernet", true, 2},
      {"nas", "Linux", "Ethernet", true, 2},
      {"raspberrypi", "Linux", "eth0", false, 3},
      {"server", "Linux", "enp2s0", false, 3},
      {"asus", "Linux", "enp3s0f1", false, 3},
      {"asus", "Windows", "Ethernet", false, 3},
      {"omv", "Linux", "Ethernet", false, 3},
      {"openmediavault", "Linux", "Ethernet", false, 3},
      {"desktop-7", "Windows", "Ethernet", false, 3},
      {"routers", "Linux", "Ethernet", false, 3},  // whole names only
      {"", "Linux", "Ethernet", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " on " + c.curos);
    EXPECT_EQ(agent::MacInterface(c.host, c.curos), c.mac_interface);
    EXPECT_EQ(agent::CountsOwnName(c.host), c.own_name);
    EXPECT_EQ(agent::InstanceLimit(c.host), c.limit);
  }
}

}  // namespace
