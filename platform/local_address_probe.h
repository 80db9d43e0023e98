// The question behind get_ip, asked of an open IPv4 UDP socket the same way
// on every system: "connect" it to port 1 of `gateway_address` (which sends
// nothing) and read back the local address the system bound it to.
//
// Include after the system's socket headers (<arpa/inet.h> and
// <sys/socket.h>, or <winsock2.h> and <ws2tcpip.h>). `Length` is the
// system's address-length type (socklen_t, or int on Winsock).
//
// Thread-safe: it touches only the socket it is given.
#pragma once

#include <optional>
#include <string>

namespace platform {

template <typename Length, typename Socket>
std::optional<std::string> LocalAddressToward(Socket socket, const std::string& gateway_address) {
  sockaddr_in dest{};
  dest.sin_family = AF_INET;
  dest.sin_port = htons(1);
  if (inet_pton(AF_INET, gateway_address.c_str(), &dest.sin_addr) != 1 ||
      connect(socket, reinterpret_cast<sockaddr*>(&dest), sizeof dest) != 0)
    return std::nullopt;
  sockaddr_in local{};
  Length len = sizeof local;
  char text[INET_ADDRSTRLEN];
  if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
      inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) == nullptr)
    return std::nullopt;
  return std::string(text);
}

}  // namespace platform
