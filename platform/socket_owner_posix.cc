#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_diagnostics.h"

#ifdef __linux__
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#endif

namespace platform {

namespace {

std::optional<TcpEndpoint> FromAddress(const sockaddr* address) {
  TcpEndpoint e;
  if (address->sa_family == AF_INET) {
    const auto& in = *reinterpret_cast<const sockaddr_in*>(address);
    e.address[10] = e.address[11] = 0xff;
    std::memcpy(e.address.data() + 12, &in.sin_addr, 4);
    e.port = ntohs(in.sin_port);
    return e;
  }
  if (address->sa_family == AF_INET6) {
    const auto& in6 = *reinterpret_cast<const sockaddr_in6*>(address);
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
  if (rc != 0)
    throw SocketOwnerError(std::string("the connection has no ") + (peer ? "peer" : "address") + ": " +
                           std::strerror(errno));
  auto e = FromAddress(reinterpret_cast<const sockaddr*>(&storage));
  if (!e) throw SocketOwnerError("the connection is not a TCP connection");
  return *e;
}

// One of this machine's addresses: loopback, the connection's own end, or an
// address of one of its network interfaces.
bool IsLocalAddress(const TcpEndpoint& peer, const TcpEndpoint& ours) {
  if (IsLoopback(peer) || peer.address == ours.address) return true;
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0)
    throw SocketOwnerError(std::string("cannot list this machine's addresses: ") + std::strerror(errno));
  bool found = false;
  for (const ifaddrs* a = all; a != nullptr && !found; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    auto e = FromAddress(a->ifa_addr);
    found = e && e->address == peer.address;
  }
  freeifaddrs(all);
  return found;
}

// Closes a descriptor when it goes.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

#ifdef __linux__

// The listeners of `family` on `port` by the kernel's answer, or the errno
// it failed with (0: it was answered).
int AskForListeners(int family, unsigned port, std::vector<TcpListener>& out) {
  inet_diag_req_v2 request{};
  request.sdiag_family = static_cast<unsigned char>(family);
  request.sdiag_protocol = IPPROTO_TCP;
  // LISTEN sockets on the port only: the kernel then walks its table of
  // listeners and never the connections (TIME_WAIT and all).
  request.idiag_states = 1u << TCP_LISTEN;
  request.id.idiag_sport = htons(static_cast<uint16_t>(port));
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return DumpSocketDiagnostics(&request, sizeof request, [&](const void* message, size_t length) {
    if (length < sizeof(inet_diag_msg)) return;
    const auto* socket = static_cast<const inet_diag_msg*>(message);
    // The kernel filters by state and port; a kernel that did not is
    // filtered here.
    if (socket->idiag_state != TCP_LISTEN || ntohs(socket->id.idiag_sport) != port || socket->idiag_family != family)
      return;
    TcpListener l;
    l.bound.port = port;
    if (family == AF_INET) {
      l.bound.address[10] = l.bound.address[11] = 0xff;
      std::memcpy(l.bound.address.data() + 12, socket->id.idiag_src, 4);
    } else {
      std::memcpy(l.bound.address.data(), socket->id.idiag_src, 16);
      l.ipv6 = true;
    }
    l.device = socket->id.idiag_if != 0;
    l.uid = socket->idiag_uid;
    // Attributes follow the message: IPV6_V6ONLY is one of them.
    auto attributes_length = static_cast<int>(length - sizeof *socket);
    for (auto* a = reinterpret_cast<const rtattr*>(socket + 1); RTA_OK(a, attributes_length);
         a = RTA_NEXT(a, attributes_length))
      if (a->rta_type == INET_DIAG_SKV6ONLY && RTA_PAYLOAD(a) >= 1)
        l.v6only = *static_cast<const unsigned char*>(RTA_DATA(a)) != 0;
    out.push_back(l);
  });
}

// Through the socket-diagnostics interface; false when the kernel does not
// answer there (built without inet_diag, or the interface closed to us).
bool ListenersFromKernel(unsigned port, std::vector<TcpListener>& out) {
  if (AskForListeners(AF_INET, port, out) != 0) return false;
  // The same module answers for both families: a kernel that answers for
  // IPv4 and not for IPv6 has no IPv6 sockets.
  const int error = AskForListeners(AF_INET6, port, out);
  return error == 0 || error == ENOENT || error == EAFNOSUPPORT;
}

#else

bool ListenersFromKernel(unsigned, std::vector<TcpListener>&) { return false; }

#endif

// The whole file, read with plain system calls.
std::optional<std::string> ReadTable(const std::string& path) {
  Descriptor fd{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (fd.fd < 0) return std::nullopt;
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

std::vector<TcpListener> ListenersOnPort(unsigned port) {
  std::vector<TcpListener> listeners;
  if (ListenersFromKernel(port, listeners)) return listeners;
  listeners.clear();
  // A system without IPv6 has no tcp6 table; one of the two must be there.
  bool read_any = false;
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    auto table = ReadTable(path);
    if (!table) continue;
    read_any = true;
    for (auto& l : ListenersInTable(*table))
      if (l.bound.port == port) listeners.push_back(l);
  }
  if (!read_any)
    throw SocketOwnerError(std::string("cannot read the socket table /proc/net/tcp: ") + std::strerror(errno));
  return listeners;
}

std::optional<TcpPeer> PeerOfConnection(long long socket) {
  const int fd = static_cast<int>(socket);
  TcpPeer peer;
  peer.endpoint = End(fd, true);
  const TcpEndpoint ours = End(fd, false);
  peer.local = IsLocalAddress(peer.endpoint, ours);
  if (!peer.local) return peer;
  for (const auto& l : ListenersServing(ListenersOnPort(peer.endpoint.port), peer.endpoint))
    peer.owners.push_back(l.uid);
  return peer;
}

void ShutDownSocket(long long socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace platform
