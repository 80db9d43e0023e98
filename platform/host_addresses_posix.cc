/*
 * Asks the resolver for stream addresses and turns each IPv4 or IPv6 one into numeric text,
 * keeping the first occurrence of a text so that the resolver's order survives.
 */
#include "platform/host_addresses.h"

#include <algorithm>
#include <netdb.h>
#include <sys/socket.h>

namespace platform {

std::optional<std::vector<std::string>> HostAddresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  std::vector<std::string> addresses;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    char text[NI_MAXHOST];
    if (getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  // Entries are skipped with continue, not return, so the loop ends here and the list is freed.
  freeaddrinfo(found);
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

}  // namespace platform
