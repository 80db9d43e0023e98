/*
 * Looks up host roles by node name and system and compares the settings that come back. The first
 * two tests call RoleOf directly, each covering different fields of the same HostRole. The third
 * walks RoleTable itself, to show that no name leads to two rows. The last goes through
 * HostIdentity::SetSystem, where a role setting can take the place of the node name in the lookup.
 */
#include "agent/roles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "agent/host_identity.h"

namespace {

using agent::ExecutableChange;
using agent::Role;
using agent::RoleReport;

// The two inputs come first, then the HostRole fields expected for them. The remaining fields are
// covered by the Case of the next test, so a changed role may need edits in both tables.
struct RoleCase {
  const char* host;
  const char* curos;
  const char* mac_interface;
  bool own_name;
  int limit;
};

TEST(Roles, InterfaceAndGuardByNodeNameAndSystem) {
  // The system counts as well as the name: asus gets enp3s0f1 under Linux but Ethernet under
  // Windows. In these rows the limit is 2 where the host's own name counts and 3 where it does
  // not.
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
    const agent::HostRole role = agent::RoleOf(c.host, c.curos);
    EXPECT_EQ(role.mac_interface, c.mac_interface);
    EXPECT_EQ(role.counts_own_name, c.own_name);
    EXPECT_EQ(role.instance_limit, c.limit);
  }
}

TEST(Roles, ReportsExecutableChangeAndModelByNodeNameAndSystem) {
  struct Case {
    const char* host;
    const char* curos;
    Role role;
    RoleReport on_connect;
    RoleReport periodic;
    ExecutableChange change;
    const char* model;
  };
  // The connect report and the periodic one are chosen separately, so they may differ: asus under
  // Linux sends nothing on connect but kAsusFigures periodically, while router and nas use the
  // same report for both.
  const Case cases[] = {
      {"router", "Linux", Role::kRouter, RoleReport::kRouterProbe, RoleReport::kRouterProbe, ExecutableChange::kEnds,
       "router"},
      {"nas", "Linux", Role::kNas, RoleReport::kVmStates, RoleReport::kVmStates, ExecutableChange::kReExecutes, "nas"},
      {"raspberrypi", "Linux", Role::kOther, RoleReport::kNone, RoleReport::kNone, ExecutableChange::kLogged,
       "raspberrypi"},
      {"server", "Linux", Role::kOther, RoleReport::kNone, RoleReport::kNone, ExecutableChange::kLogged, "server"},
      {"asus", "Linux", Role::kAsus, RoleReport::kNone, RoleReport::kAsusFigures, ExecutableChange::kLogged, "asus"},
      {"openmediavault", "Linux", Role::kOmv, RoleReport::kNone, RoleReport::kOmvFigures, ExecutableChange::kLogged,
       "openmediavault"},
      {"omv", "Linux", Role::kOmv, RoleReport::kNone, RoleReport::kOmvFigures, ExecutableChange::kLogged, "omv"},
      {"desk-7", "Linux", Role::kOther, RoleReport::kNone, RoleReport::kNone, ExecutableChange::kLogged, "other"},
      // Windows: its own report and no executable check, whatever the name;
      // the connect report stays the name's.
      {"asus", "Windows", Role::kWindows, RoleReport::kNone, RoleReport::kWindows, ExecutableChange::kNotWatched,
       "Windows"},
      {"nas", "Windows", Role::kWindows, RoleReport::kVmStates, RoleReport::kWindows, ExecutableChange::kNotWatched,
       "Windows"},
      {"gamer", "Windows", Role::kWindows, RoleReport::kNone, RoleReport::kWindows, ExecutableChange::kNotWatched,
       "Windows"},
      {"gamer", "windows", Role::kOther, RoleReport::kNone, RoleReport::kNone, ExecutableChange::kLogged, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " on " + c.curos);
    const agent::HostRole role = agent::RoleOf(c.host, c.curos);
    // The system name is compared with regard to case. The last row, "windows", therefore leaves
    // the flag unset and takes the default role.
    EXPECT_EQ(role.windows, std::string(c.curos) == "Windows");
    EXPECT_EQ(role.role, c.role);
    EXPECT_EQ(role.connect_report, c.on_connect);
    EXPECT_EQ(role.periodic_report, c.periodic);
    EXPECT_EQ(role.executable_change, c.change);
    EXPECT_EQ(role.model, c.model);
  }
}

TEST(Roles, EveryNodeNameSelectsOneRowAndTheDefaultsComeLast) {
  const auto table = agent::RoleTable();
  // With an empty table the loop below would check nothing and the test would pass.
  ASSERT_FALSE(table.empty());
  std::set<std::string> names;
  for (size_t i = 0; i < table.size(); ++i) {
    size_t named = 0;
    for (auto name : table[i].names) {
      // Empty names are not counted. Two of them would collide in the set, and a row holding
      // nothing else must still pass as the default row.
      if (name.empty()) continue;
      ++named;
      // The set spans the whole table, so insert reports false for a name already seen in an
      // earlier row as well as for one repeated within its own row.
      EXPECT_TRUE(names.insert(std::string(name)).second) << name << " names two rows";
    }
    // One comparison covers both directions: the last row must have no name and each earlier row
    // at least one. In a table of three rows, i = 2 gives 3 == 3 and calls for none, while i = 1
    // gives 2 == 3 and calls for a name.
    EXPECT_EQ(named == 0, i + 1 == table.size()) << "row " << i;
  }
}

// RELAYMON_ROLE chooses the row; the node name still names the machine.
// A name no row has takes the defaults, and the designed report follows the
// row.
TEST(Roles, TheRoleNameChoosesTheRowAndTheNodeNameStays) {
  struct Case {
    const char* node;
    const char* role_setting;
    Role role;
    bool counts_own_name;
    const char* mac_interface;
    agent::HealthReport report;
  };
  // A setting that matches no row does not fall back to the node name: asus set to "toaster" loses
  // its own row and gets kOther with no report.
  const Case cases[] = {
      {"thinkpad", "asus", Role::kAsus, false, "enp3s0f1", agent::HealthReport::kAsus},
      {"kitchen", "router", Role::kRouter, true, "Ethernet", agent::HealthReport::kNone},
      {"box", "nas", Role::kNas, true, "Ethernet", agent::HealthReport::kNone},
      {"asus", "toaster", Role::kOther, false, "Ethernet", agent::HealthReport::kNone},
      {"omv", "", Role::kOmv, false, "Ethernet", agent::HealthReport::kOmv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.node) + " as " + c.role_setting);
    agent::HostIdentity id;
    id.SetSystem("Linux", c.node, c.role_setting);
    EXPECT_EQ(id.host, c.node);
    // An empty setting means that none was chosen, and role_name is then the node name. That is
    // how omv with "" still reaches kOmv.
    EXPECT_EQ(id.role_name, *c.role_setting ? c.role_setting : c.node);
    EXPECT_EQ(id.role.role, c.role);
    EXPECT_EQ(id.role.counts_own_name, c.counts_own_name);
    EXPECT_EQ(id.role.mac_interface, c.mac_interface);
    EXPECT_EQ(id.report.report, c.report);
  }
}

}  // namespace
