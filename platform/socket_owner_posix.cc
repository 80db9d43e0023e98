#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>

namespace platform {

namespace {

std::optional<TcpEndpoint> FromAddress(const sockaddr_storage& storage) {
  TcpEndpoint e;
  if (storage.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
    e.address[10] = e.address[11] = 0xff;
    std::memcpy(e.address.data() + 12, &in.sin_addr, 4);
    e.port = ntohs(in.sin_port);
    return e;
  }
  if (storage.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
    std::memcpy(e.address.data(), &in6.sin6_addr, 16);
    e.port = ntohs(in6.sin6_port);
    return e;
  }
  return std::nullopt;
}

TcpEndpoint End(int fd, bool peer) {
  sockaddr_storage storage{};
  socklen_t length = sizeof storage;
  int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length)
                : getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length);
  if (rc != 0) throw SocketOwnerError(std::string("the connection has no ") + (peer ? "peer" : "address") + ": " +
                                      std::strerror(errno));
  auto e = FromAddress(storage);
  if (!e) throw SocketOwnerError("the connection is not a TCP connection");
  return *e;
}

std::optional<std::string> ReadTable(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<TcpPeer> PeerOfConnection(long long socket, const std::string& proc_root) {
  const int fd = static_cast<int>(socket);
  TcpPeer peer;
  peer.endpoint = End(fd, true);
  const TcpEndpoint ours = End(fd, false);
  // A system without IPv6 has no tcp6 table; one of the two must be there.
  bool read_any = false;
  for (const char* name : {"/net/tcp", "/net/tcp6"}) {
    auto table = ReadTable(proc_root + name);
    if (!table) continue;
    read_any = true;
    // The peer's socket: its local end is our remote end and the other way round.
    peer.owner = FindSocketOwner(*table, peer.endpoint, ours);
    if (peer.owner) return peer;
  }
  if (!read_any) throw SocketOwnerError("cannot read the socket table " + proc_root + "/net/tcp: " + std::strerror(errno));
  return peer;
}

void ShutDownSocket(long long socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace platform
