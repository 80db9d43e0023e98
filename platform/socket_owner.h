// Who answers a TCP connection when its other end is on this machine: the
// listening socket that serves it, and that socket's owner (the user that
// created it, before any change of user of its process).
//
// The owner is taken from the listener, not from the server side of the
// connection: a connection that the listener has not accept()ed yet has no
// socket file of its own, and a kernel such as Linux 6.1 names root as the
// owner of such a server side. On Linux the kernel is asked through its
// socket-diagnostics interface (NETLINK_SOCK_DIAG, inet_diag): only the
// LISTEN sockets on the connection's port, IPv4 and IPv6, each with its
// address, device binding, IPV6_V6ONLY and owner, at a cost that does not
// grow with the rest of the socket table. A kernel built without that
// interface is read through /proc/net/tcp and /proc/net/tcp6, which show
// the listeners' owners as well but not their device binding or
// IPV6_V6ONLY (both are then taken as "may serve").
//
// Windows keeps no socket owners: there PeerOfConnection answers nothing
// and callers decide without it.
//
// Thread-safe: every call uses sockets and files of its own.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A TCP end point. IPv4 addresses are kept in their IPv6-mapped form
// (::ffff:a.b.c.d), as an IPv6 socket sees the IPv4 connections it serves.
struct TcpEndpoint {
  std::array<unsigned char, 16> address{};  // network byte order
  unsigned port = 0;
  bool operator==(const TcpEndpoint&) const = default;
};

// "127.0.0.1:1883" or "[::1]:1883".
std::string DescribeEndpoint(const TcpEndpoint& endpoint);

// 127.0.0.0/8 (also IPv6-mapped) or ::1.
bool IsLoopback(const TcpEndpoint& endpoint);

// A listening TCP socket of this machine.
struct TcpListener {
  // The bound address (IPv4 in its mapped form; 0.0.0.0 is ::ffff:0.0.0.0,
  // the IPv6 wildcard all zeros) and port.
  TcpEndpoint bound;
  bool ipv6 = false;    // an IPv6 socket: on [::] it serves IPv4 too, unless v6only
  bool v6only = false;  // IPV6_V6ONLY
  bool device = false;  // bound to a network device (SO_BINDTODEVICE), or not known
  unsigned uid = 0;     // the owner
  bool operator==(const TcpListener&) const = default;
};

// The listeners among `listeners` that may serve a connection to `local`,
// as the kernel chooses: those on `local`'s port bound to `local`'s address
// (an IPv6 socket bound to the mapped address serves IPv4 too) come first;
// only when none of them is free of a device binding do the wildcard
// listeners count as well (0.0.0.0 and a [::] without IPV6_V6ONLY for IPv4,
// any [::] for IPv6). Every one returned may get the connection: several
// of a SO_REUSEPORT group, or one bound to a device besides an unbound
// one, share it. Empty when none serves it.
std::vector<TcpListener> ListenersServing(const std::vector<TcpListener>& listeners, const TcpEndpoint& local);

// The LISTEN lines of `table`, text in the format of /proc/net/tcp or
// /proc/net/tcp6 (addresses as the kernel's 32-bit words in this machine's
// byte order); lines that do not parse are skipped. The tables do not show
// IPV6_V6ONLY or a device binding: every listener comes with `device` set
// and `v6only` clear, so that it counts wherever it might serve.
std::vector<TcpListener> ListenersInTable(std::string_view table);

// The kernel cannot be asked, or a socket is not a connected TCP socket;
// what() says which.
class SocketOwnerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The listening TCP sockets on `port` in this network namespace, IPv4 and
// IPv6. Throws SocketOwnerError. (POSIX only.)
std::vector<TcpListener> ListenersOnPort(unsigned port);

// The other end of a connected TCP socket.
struct TcpPeer {
  TcpEndpoint endpoint;
  // The other end is an address of this machine (loopback, or one of its
  // network interfaces'); `owners` is then meaningful.
  bool local = false;
  // The owners of the listeners that may serve the connection
  // (ListenersServing), in the kernel's order; empty when none does.
  std::vector<unsigned> owners;
};

// The peer of the connected TCP socket `socket` (a descriptor, or a SOCKET on
// Windows). Nothing on Windows. Throws SocketOwnerError.
std::optional<TcpPeer> PeerOfConnection(long long socket);

// Shuts both directions of `socket` down at once: nothing queued for it is
// sent any more, whoever still holds the descriptor.
void ShutDownSocket(long long socket);

}  // namespace platform
