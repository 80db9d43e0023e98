#include "agent/roles.h"

#include <utility>

namespace agent {

namespace {

using R = Role;
using Report = RoleReport;
using Change = ExecutableChange;

// The router and the NAS count their own process name and allow one copy
// beside the starting one; the others count "relaymon.exe" and allow two.
// The MAC is read from the adapter Windows calls "Ethernet" unless the
// machine names another.
// clang-format off
constexpr std::array<RoleRow, 7> kTable{{
  // node names               role        own    limit  MAC         on Windows  on connect            periodic report       executable change
  {{"router", ""},            R::kRouter, true,  2,     "Ethernet", "Ethernet", Report::kRouterProbe, Report::kRouterProbe, Change::kEnds},
  {{"nas", ""},               R::kNas,    true,  2,     "Ethernet", "Ethernet", Report::kVmStates,    Report::kVmStates,    Change::kReExecutes},
  {{"raspberrypi", ""},       R::kOther,  false, 3,     "eth0",     "eth0",     Report::kNone,        Report::kNone,        Change::kLogged},
  {{"server", ""},            R::kOther,  false, 3,     "enp2s0",   "enp2s0",   Report::kNone,        Report::kNone,        Change::kLogged},
  {{"asus", ""},              R::kAsus,   false, 3,     "enp3s0f1", "Ethernet", Report::kNone,        Report::kAsusFigures, Change::kLogged},
  {{"openmediavault", "omv"}, R::kOmv,    false, 3,     "Ethernet", "Ethernet", Report::kNone,        Report::kOmvFigures,  Change::kLogged},
  // Any other node name.
  {{"", ""},                  R::kOther,  false, 3,     "Ethernet", "Ethernet", Report::kNone,        Report::kNone,        Change::kLogged},
}};
// clang-format on

// The row `host` selects, and the name it matched ("other" for the defaults).
std::pair<const RoleRow*, std::string_view> RowOf(std::string_view host) {
  for (const RoleRow& row : kTable)
    for (std::string_view name : row.names)
      if (!name.empty() && name == host) return {&row, name};
  return {&kTable.back(), "other"};
}

}  // namespace

std::span<const RoleRow> RoleTable() { return kTable; }

HostRole RoleOf(std::string_view host, std::string_view curos) {
  const bool windows = curos == "Windows";
  const auto [row, name] = RowOf(host);
  HostRole r;
  r.windows = windows;
  r.role = windows ? Role::kWindows : row->role;
  r.counts_own_name = row->counts_own_name;
  r.instance_limit = row->instance_limit;
  r.mac_interface = windows ? row->windows_mac_interface : row->mac_interface;
  r.connect_report = row->connect_report;
  r.periodic_report = windows ? RoleReport::kWindows : row->periodic_report;
  r.executable_change = windows ? ExecutableChange::kNotWatched : row->executable_change;
  r.model = windows ? "Windows" : name;
  return r;
}

}  // namespace agent
