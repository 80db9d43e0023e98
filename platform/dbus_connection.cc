/*
 * Turns a bus address into the unix sockets a client can try, in order. The text is cut at ';'
 * into alternatives, at the first ':' into transport and options, and at ',' into key=value pairs.
 * Values are unescaped only after that, so an escaped separator stays part of its value.
 */
#include "platform/dbus_connection.h"

#include <sstream>

namespace platform {

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An address value with its %XX escapes undone; nothing for a broken escape.
std::optional<std::string> Unescape(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out += value[i];
      continue;
    }
    // Both digits must lie inside the value: "%2" is refused, while "%2f" gives '/'.
    if (i + 2 >= value.size()) return std::nullopt;
    const int hi = HexValue(value[i + 1]), lo = HexValue(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

std::vector<std::string> DbusUnixSockets(const std::string& address) {
  std::vector<std::string> sockets;
  std::stringstream alternatives(address);
  std::string one;
  while (std::getline(alternatives, one, ';')) {
    const size_t colon = one.find(':');
    if (colon == std::string::npos || one.substr(0, colon) != "unix") continue;
    std::stringstream pairs(one.substr(colon + 1));
    std::string pair;
    std::optional<std::string> socket;
    while (std::getline(pairs, pair, ',')) {
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = pair.substr(0, eq);
      const std::optional<std::string> value = Unescape(pair.substr(eq + 1));
      // A bad value skips only its own pair; an alternative with no usable pair adds no socket.
      if (!value || value->empty() || value->find('\0') != std::string::npos) continue;
      if (key == "path") socket = *value;
      // The leading NUL marks an abstract name; ConnectOne looks for it.
      if (key == "abstract") socket = std::string(1, '\0') + *value;
    }
    if (socket) sockets.push_back(*socket);
  }
  return sockets;
}

}  // namespace platform
