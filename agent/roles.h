// The machine's role, chosen by its lower-cased node name from one table
// (RoleTable): which variant of the single-instance guard it uses, whose
// network interface gives the MAC address that the agent announces, which
// reports it publishes on connecting and periodically, what it does when
// the agent's own executable changes, and so what it offers a
// home-automation controller. A node name that no row names gets the
// defaults row.
//
// Windows decides some columns whatever the node name: its periodic report
// is the Windows report, there is no executable check, and its reports
// measure what the Windows report measures.
//
// Start-up reads the role once (RoleOf) into the host identity; everything
// else asks the identity.
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace agent {

// The roles that differ in what their reports measure and what they offer
// a controller.
enum class Role { kRouter, kNas, kOmv, kAsus, kWindows, kOther };

// A set of roles.
using RoleSet = unsigned;
constexpr RoleSet Roles(Role r) { return 1u << static_cast<unsigned>(r); }
constexpr RoleSet operator|(Role a, Role b) { return Roles(a) | Roles(b); }
constexpr RoleSet operator|(RoleSet a, Role b) { return a | Roles(b); }
inline constexpr RoleSet kEveryRole = ~0u;
constexpr bool InRoles(RoleSet set, Role r) { return (set & Roles(r)) != 0; }

// A report the machine publishes.
enum class RoleReport {
  kNone,
  kRouterProbe,  // the router status record (router_probe.h)
  kVmStates,     // the state of every virtual machine (vm_report.h)
  kAsusFigures,  // the "asus" health report (host_reports.h)
  kOmvFigures,   // the "omv" health report (host_reports.h)
  kWindows,      // the Windows health report (windows_report.h)
};

// What the periodic loop does once the agent's executable has changed.
enum class ExecutableChange {
  kNotWatched,  // no check at all (Windows)
  kLogged,      // the change is logged, the agent runs on
  kReExecutes,  // logged, then the new executable replaces the process
  kEnds,        // logged, then the process ends (its service manager restarts it)
};

// One row of the role table.
struct RoleRow {
  std::array<std::string_view, 2> names;  // the node names that select it ("" for none)
  Role role;                              // on systems other than Windows
  // The single-instance guard: counts the processes bearing the agent's own
  // process name (else those named "relaymon.exe"), and refuses to start
  // once that many run (the starting one included).
  bool counts_own_name;
  int instance_limit;
  std::string_view mac_interface;          // on systems other than Windows
  std::string_view windows_mac_interface;  // on Windows
  RoleReport connect_report;               // after every connection
  RoleReport periodic_report;              // on systems other than Windows
  ExecutableChange executable_change;      // on systems other than Windows
};

// Every named row, then the defaults row (no names).
std::span<const RoleRow> RoleTable();

// This machine's role: its row of the table, read for its system.
struct HostRole {
  bool windows = false;  // the operating system is Windows
  Role role = Role::kOther;
  bool counts_own_name = false;
  int instance_limit = 0;
  std::string_view mac_interface;
  RoleReport connect_report = RoleReport::kNone;
  RoleReport periodic_report = RoleReport::kNone;
  ExecutableChange executable_change = ExecutableChange::kNotWatched;
  // The device model shown to a controller: the row's node name, "other"
  // for the defaults, "Windows" on Windows.
  std::string_view model;
};

// The role of a machine named `host` (lower-cased) whose operating system
// is `curos` ("Windows", "Linux", ...; only "Windows" matters).
HostRole RoleOf(std::string_view host, std::string_view curos);

}  // namespace agent
