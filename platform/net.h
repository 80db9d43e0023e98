// Network facts about this machine: its own LAN address and the MAC address
// of a named interface.
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The local IPv4 address the system would use to reach `gateway_address`
// (a UDP "connect" to port 1, which sends nothing), or "127.0.0.1" on any
// failure. Never fails.
std::string get_ip(const std::string& gateway_address);

// The MAC address of `interface` as lower-case "xx:xx:xx:xx:xx:xx", read
// from <sys_root>/class/net/<interface>/address (on Windows: the adapter of
// that name, as the user sees it, from GetAdaptersAddresses); nothing when
// the interface does not exist or has no address.
std::optional<std::string> LookupMac(const std::string& interface, const std::string& sys_root = "/sys");

}  // namespace platform
