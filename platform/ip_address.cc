#include "platform/ip_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>

namespace platform {

namespace {

bool Parses(int family, std::string_view text) {
  // inet_pton reads a C string: a NUL inside the text must not cut it short.
  if (text.find('\0') != std::string_view::npos) return false;
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(family, std::string(text).c_str(), buf) == 1;
}

}  // namespace

bool IsIpv4Address(std::string_view text) { return Parses(AF_INET, text); }

bool IsIpAddress(std::string_view text) { return Parses(AF_INET, text) || Parses(AF_INET6, text); }

bool IsIpAddressOrPrefix(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return IsIpAddress(text);
  std::string_view length = text.substr(slash + 1);
  if (length.empty() || length.size() > 3) return false;
  int bits = 0;
  for (char c : length) {
    if (c < '0' || c > '9') return false;
    bits = bits * 10 + (c - '0');
  }
  std::string_view address = text.substr(0, slash);
  if (Parses(AF_INET, address)) return bits <= 32;
  return Parses(AF_INET6, address) && bits <= 128;
}

}  // namespace platform
