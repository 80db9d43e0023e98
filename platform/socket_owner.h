// Who owns the socket at the other end of a TCP connection when that end is
// on this machine too: the kernel's socket tables (/proc/net/tcp and
// /proc/net/tcp6) list every socket of the machine with its owner's user id,
// the server side of an established loopback connection included. A socket
// that a listening socket accepts carries the owner of the listening socket
// (the user that created it, before any change of user of its process), also
// while it still waits in the listen queue.
//
// Windows keeps no such table of owners: there PeerOfConnection answers
// nothing and callers decide without it.
//
// Thread-safe: reads the file system only.
#pragma once

#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

// A TCP end point. IPv4 addresses are kept in their IPv6-mapped form
// (::ffff:a.b.c.d), as the IPv6 table shows the connections that an IPv6
// socket serves over IPv4.
struct TcpEndpoint {
  std::array<unsigned char, 16> address{};  // network byte order
  unsigned port = 0;
  bool operator==(const TcpEndpoint&) const = default;
};

// "127.0.0.1:1883" or "[::1]:1883".
std::string DescribeEndpoint(const TcpEndpoint& endpoint);

// 127.0.0.0/8 (also IPv6-mapped) or ::1.
bool IsLoopback(const TcpEndpoint& endpoint);

// The owner's user id of the socket whose local end is `local` and remote end
// `remote` in `table`, text in the format of /proc/net/tcp or /proc/net/tcp6
// (addresses as the kernel's 32-bit words in this machine's byte order);
// nothing when the table has no such socket. Lines that do not parse are
// skipped.
std::optional<unsigned> FindSocketOwner(std::string_view table, const TcpEndpoint& local,
                                        const TcpEndpoint& remote);

// A socket table that cannot be read, or a socket that is not a connected TCP
// socket; what() says which.
class SocketOwnerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The other end of a connected TCP socket.
struct TcpPeer {
  TcpEndpoint endpoint;
  // The owner's user id of the peer's socket when it is on this machine
  // (in this network namespace); nothing for a remote peer.
  std::optional<unsigned> owner;
};

// The peer of the connected TCP socket `socket` (a descriptor, or a SOCKET on
// Windows), looked up in the socket tables under `proc_root`. Nothing on
// Windows. Throws SocketOwnerError.
std::optional<TcpPeer> PeerOfConnection(long long socket, const std::string& proc_root = "/proc");

// Shuts both directions of `socket` down at once: nothing queued for it is
// sent any more, whoever still holds the descriptor.
void ShutDownSocket(long long socket);

}  // namespace platform
