// The addresses of a host name, as the system's resolver gives them
// (getaddrinfo for stream sockets of any family, the way the MQTT client
// library asks), in its order of preference: "localhost" may give ::1 and
// then 127.0.0.1. An address text gives itself.
//
// Thread-safe. On Windows REQUIRES: Winsock started (the MQTT client
// library's initialisation does it).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Each address once, as numeric text ("::1", "127.0.0.1"; an IPv6 address
// with a zone keeps it: "fe80::1%eth0"); nothing when the name does not
// resolve.
std::optional<std::vector<std::string>> HostAddresses(const std::string& host);

}  // namespace platform
