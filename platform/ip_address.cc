#include "platform/ip_address.h"

#include <string>

namespace platform {

namespace {

bool Parses(bool ipv6, std::string_view text) {
  // The system's parser reads a C string: a NUL inside the text must not cut it short.
  if (text.find('\0') != std::string_view::npos) return false;
  return SystemParsesAddress(ipv6, std::string(text).c_str());
}

}  // namespace

bool IsIpv4Address(std::string_view text) { return Parses(false, text); }

bool IsIpAddress(std::string_view text) { return Parses(false, text) || Parses(true, text); }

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
  if (Parses(false, address)) return bits <= 32;
  return Parses(true, address) && bits <= 128;
}

}  // namespace platform
