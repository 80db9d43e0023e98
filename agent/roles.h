// The machine's role, chosen by its lower-cased node name: which variant of
// the single-instance guard it uses, whose network interface gives the MAC
// address that the agent announces, and which report it publishes (and so
// what it offers a home-automation controller).
//
// Thread-safe: pure functions.
#pragma once

#include <string>

namespace agent {

// The roles that differ in what they report and offer.
enum class Role { kRouter, kNas, kOmv, kAsus, kWindows, kOther };

// The role of a machine: the Windows report whatever the node name on
// Windows, otherwise the node name's role.
Role RoleOf(const std::string& host, const std::string& curos);

// A set of roles.
using RoleSet = unsigned;
constexpr RoleSet Roles(Role r) { return 1u << static_cast<unsigned>(r); }
constexpr RoleSet operator|(Role a, Role b) { return Roles(a) | Roles(b); }
constexpr RoleSet operator|(RoleSet a, Role b) { return a | Roles(b); }
inline constexpr RoleSet kEveryRole = ~0u;
constexpr bool InRoles(RoleSet set, Role r) { return (set & Roles(r)) != 0; }

// "router" and "nas" count the processes that bear the agent's own name;
// every other role counts processes named "relaymon.exe".
bool CountsOwnName(const std::string& host);

// How many running copies (the starting one included) stop the start-up:
// 2 for the roles that count their own name, 3 for the others.
int InstanceLimit(const std::string& host);

// The network interface whose MAC address the machine announces.
std::string MacInterface(const std::string& host, const std::string& curos);

}  // namespace agent
