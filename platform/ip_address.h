// Recognising IP address texts: IPv4 in dotted-decimal form, IPv6 in any of
// its written forms, and network prefixes ("address/length") of either.
//
// Thread-safe: pure functions.
#pragma once

#include <string_view>

namespace platform {

bool IsIpv4Address(std::string_view text);
// IPv4 or IPv6.
bool IsIpAddress(std::string_view text);
// An address, or an address with a prefix length in range (0-32 for IPv4,
// 0-128 for IPv6) after a "/".
bool IsIpAddressOrPrefix(std::string_view text);

// The system's own reading (inet_pton) of a NUL-free text as an IPv6
// (`ipv6`) or an IPv4 address in dotted-decimal form.
bool SystemParsesAddress(bool ipv6, const char* text);

}  // namespace platform
