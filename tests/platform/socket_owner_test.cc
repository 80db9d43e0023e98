/*
 * Checks how the owner of a local TCP listener is found, first on fixed data and then against the
 * running kernel. Recorded socket tables are parsed into listeners, and hand-made listener lists
 * go through the choice of those that serve a given address and port. Later tests open real
 * sockets and compare the kernel's answers with this process's effective user id. Addresses are
 * compared in a single 16-byte form, IPv4 being mapped into IPv6, so a separate flag tells the two
 * socket families apart.
 */
#include "platform/socket_owner.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::TcpEndpoint;
using platform::TcpListener;

TcpEndpoint At(const std::string& address, unsigned port) {
  TcpEndpoint e;
  e.port = port;
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    e.address[10] = e.address[11] = 0xff;
    std::memcpy(e.address.data() + 12, &v4, 4);
  } else {
    EXPECT_EQ(inet_pton(AF_INET6, address.c_str(), e.address.data()), 1) << address;
  }
  return e;
}

// Recorded on x86-64 (addresses are the kernel's words in this machine's
// byte order): a broker listening on 127.0.0.1:18832 and one on [::]:18831,
// the second serving an IPv4 connection from port 34008 (its client side in
// the IPv4 table, its server side in the IPv6 table with mapped addresses),
// and an established [::1] connection. Owners edited to tell them apart;
// lines 3 to 5 are broken listeners.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:4990 00000000:0000 0A 00000000:00000000 00:00000000 00000000   107        0 58705 1 0 100 0 0 10 0\n"
    "   1: 0100007F:4990 0100007F:9C40 01 00000000:00000000 00:00000000 00000000   107        0 58706 1 0 20 0 0 10 -1\n"
    "   2: 0100007F:84D8 0100007F:498F 01 00000000:00000000 00:00000000 00000000     0        0 58703 2 0 20 0 0 10 -1\n"
    "   3: 0100007F:4991 00000000:0000 0A\n"
    "   4: 0100007G:4992 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 20 0 0 10 -1\n"
    "   5: 0100007F:4993 00000000:0000 0A 00000000:00000000 00:00000000 00000000  alice       0 1 1 0 20 0 0 10 -1\n";
// An address is four 32-bit words, each with its bytes reversed: FFFF0000 0100007F reads as 00 00
// ff ff 7f 00 00 01, the mapped 127.0.0.1. Ports are plain hexadecimal: 498F is 18831.
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:498F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1000        0 58702 1 0 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:498F 0000000000000000FFFF00000100007F:84D8 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 58704 1 0 20 0 0 10 -1\n"
    "   2: 00000000000000000000000001000000:075B 00000000000000000000000001000000:D431 01 00000000:00000000 "
    "00:00000000 00000000 65534        0 58800 1 0 20 0 0 10 -1\n";

// The parameters are ordered for short calls and differ from the order of TcpListener's fields,
// where the user id comes last. Take care when adding a flag: bool and unsigned convert into each
// other silently in a call.
TcpListener Listener(const std::string& address, unsigned port, bool ipv6, unsigned uid, bool v6only = false,
                     bool device = false) {
  return {At(address, port), ipv6, v6only, device, uid};
}

// Only LISTEN lines count; the tables show neither IPV6_V6ONLY nor a device
// binding, so every listener read from them may serve wherever it could.
TEST(SocketOwner, ReadsTheListenersOfRecordedTables) {
  EXPECT_EQ(platform::ListenersInTable(kTcp),
            (std::vector<TcpListener>{Listener("127.0.0.1", 18832, false, 107, false, true)}));
  // The all-zero address is "::". The mapped and [::1] connections below it are in state 01 and
  // drop out.
  EXPECT_EQ(platform::ListenersInTable(kTcp6),
            (std::vector<TcpListener>{Listener("::", 18831, true, 1000, false, true)}));
  EXPECT_TRUE(platform::ListenersInTable("").empty());
}

// Which listeners serve a connection to an address and port of this
// machine, as the kernel chooses.
TEST(SocketOwner, ChoosesTheListenersThatServeAConnection) {
  // Nearly every listener has a user id of its own, so a wrong choice shows up in the comparison
  // even where address and port agree.
  const TcpListener v4_exact = Listener("127.0.0.1", 1883, false, 107);
  const TcpListener v4_any = Listener("0.0.0.0", 1883, false, 1000);
  const TcpListener v6_any = Listener("::", 1883, true, 1001);
  const TcpListener v6_any_only = Listener("::", 1883, true, 1002, true);
  const TcpListener v6_loopback = Listener("::1", 1883, true, 1003, true);
  const TcpListener mapped_exact = Listener("::ffff:127.0.0.1", 1883, true, 1004);
  const TcpListener v4_exact_device = Listener("127.0.0.1", 1883, false, 1005, false, true);
  const TcpListener v4_any_device = Listener("0.0.0.0", 1883, false, 1006, false, true);
  const TcpListener v4_other_port = Listener("127.0.0.1", 1884, false, 1007);
  const TcpListener v4_other_address = Listener("127.0.0.2", 1883, false, 1008);
  // Equal to v4_exact in every field, as two sockets of one user sharing a port would be. The
  // expected list holds both, so duplicates must not be merged.
  const TcpListener reuseport_twin = Listener("127.0.0.1", 1883, false, 107);
  // The vectors are compared in order, so the serving listeners have to come out in the order they
  // went in. An exact address normally ends the search: {v4_any, v4_exact} gives v4_exact alone. A
  // device-bound listener does not end it, since it may not apply to the connection:
  // {v4_exact_device, v4_any} gives both.
  struct Case {
    const char* what;
    std::vector<TcpListener> listeners;
    std::string address;
    std::vector<TcpListener> serving;
  } cases[] = {
      {"the listener bound to the address", {v4_exact, v4_other_port, v4_other_address}, "127.0.0.1", {v4_exact}},
      {"bound to the address beats the wildcard", {v4_any, v4_exact}, "127.0.0.1", {v4_exact}},
      {"the IPv4 wildcard", {v4_any, v4_other_address}, "127.0.0.1", {v4_any}},
      {"a dual-stack [::] serves IPv4", {v6_any}, "127.0.0.1", {v6_any}},
      {"a [::] with IPV6_V6ONLY does not serve IPv4", {v6_any_only, v4_any}, "127.0.0.1", {v4_any}},
      {"a [::] with IPV6_V6ONLY serves IPv6", {v6_any_only, v4_any}, "::1", {v6_any_only}},
      {"IPv4 sockets never serve IPv6", {v4_any, v4_exact}, "::1", {}},
      {"[::1] beats [::]", {v6_any, v6_loopback}, "::1", {v6_loopback}},
      {"[::1] does not serve 127.0.0.1", {v6_loopback}, "127.0.0.1", {}},
      {"an IPv6 socket bound to the mapped address", {v4_any, mapped_exact}, "127.0.0.1", {mapped_exact}},
      {"a SO_REUSEPORT group: all of it", {v4_exact, reuseport_twin, v4_any}, "127.0.0.1",
       {v4_exact, reuseport_twin}},
      {"a device binding beside the unbound listener", {v4_exact_device, v4_exact}, "127.0.0.1",
       {v4_exact_device, v4_exact}},
      {"only a device-bound listener on the address: the wildcard too", {v4_exact_device, v4_any}, "127.0.0.1",
       {v4_exact_device, v4_any}},
      {"a device-bound wildcard beside the unbound one", {v4_any, v4_any_device}, "127.0.0.1",
       {v4_any, v4_any_device}},
      {"another address of this machine: the wildcard", {v4_exact, v4_any}, "192.168.1.5", {v4_any}},
      {"nothing on the port", {v4_other_port}, "127.0.0.1", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ListenersServing(c.listeners, At(c.address, 1883)), c.serving);
  }
}

TEST(SocketOwner, DescribesAndClassifiesEndpoints) {
  EXPECT_EQ(platform::DescribeEndpoint(At("127.0.0.1", 1883)), "127.0.0.1:1883");
  // IPv6 is written as eight groups without the "::" abbreviation, in brackets that set the port
  // apart.
  EXPECT_EQ(platform::DescribeEndpoint(At("::1", 1883)), "[0:0:0:0:0:0:0:1]:1883");
  EXPECT_EQ(platform::DescribeEndpoint(At("fe80::a:1", 80)), "[fe80:0:0:0:0:0:a:1]:80");
  EXPECT_TRUE(platform::IsLoopback(At("127.0.0.1", 1)));
  EXPECT_TRUE(platform::IsLoopback(At("127.255.0.9", 1)));
  EXPECT_TRUE(platform::IsLoopback(At("::1", 1)));
  EXPECT_FALSE(platform::IsLoopback(At("192.168.1.10", 1)));
  EXPECT_FALSE(platform::IsLoopback(At("::2", 1)));
  EXPECT_FALSE(platform::IsLoopback(At("::7f00:1", 1)));  // not the mapped form
}

// Returns a listening descriptor that the caller closes, or -1 when the address cannot be bound,
// for example without IPv6. Port 0 lets the kernel pick a free one, which PortOf() then reads
// back. v6only matters for AF_INET6 only.
int Listen(int family, const std::string& address, int v6only, int port = 0) {
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Has to come before bind(): the option decides whether the socket claims the IPv4 side of the
  // port as well, and it cannot be changed once the socket is bound.
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  sockaddr_storage addr{};
  socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &in.sin_addr);
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address.c_str(), &in6.sin6_addr);
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads back the port the kernel chose, in host byte order. If getsockname fails, the zeroed
// address makes the result 0.
unsigned PortOf(int fd) {
  sockaddr_storage addr{};
  socklen_t length = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
  return ntohs(addr.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(addr).sin_port
                                          : reinterpret_cast<sockaddr_in6&>(addr).sin6_port);
}

// The kernel's listeners on a port: their addresses, IPV6_V6ONLY and owner,
// nothing of other ports.
TEST(SocketOwner, ListenersOnAPortAsTheKernelNamesThem) {
  const int v6 = Listen(AF_INET6, "::", 0);
  if (v6 < 0) GTEST_SKIP() << "no IPv6 on this machine";
  const unsigned port = PortOf(v6);
  // A listener on another port, which must not turn up among those found for `port`.
  const int other = Listen(AF_INET, "127.0.0.1", 0);
  const int v6_only = Listen(AF_INET6, "::", 1);
  // Binding the same port number again works because the IPV6_V6ONLY socket leaves the IPv4 side
  // free.
  const int v4 = Listen(AF_INET, "127.0.0.1", 0, static_cast<int>(PortOf(v6_only)));
  ASSERT_GE(other, 0);
  ASSERT_GE(v4, 0);
  const auto one = platform::ListenersOnPort(port);
  // A set device flag marks an entry read from the /proc tables, which cannot tell IPV6_V6ONLY, so
  // the exact comparisons below would not hold. GTEST_SKIP returns at once, hence the descriptors
  // are closed first.
  if (!one.empty() && one[0].device) {
    for (int fd : {v6, other, v6_only, v4}) close(fd);
    GTEST_SKIP() << "the kernel offers no socket diagnostics: read from /proc";
  }
  EXPECT_EQ(one, (std::vector<TcpListener>{Listener("::", port, true, geteuid())}));
  auto both = platform::ListenersOnPort(PortOf(v6_only));
  // The kernel promises no order between the two families. false sorts before true, which puts the
  // IPv4 listener first.
  std::sort(both.begin(), both.end(), [](const TcpListener& a, const TcpListener& b) { return a.ipv6 < b.ipv6; });
  EXPECT_EQ(both, (std::vector<TcpListener>{Listener("127.0.0.1", PortOf(v4), false, geteuid()),
                                            Listener("::", PortOf(v4), true, geteuid(), true)}));
  for (int fd : {v6, other, v6_only, v4}) close(fd);
}

// A connection to a listener of this process, still in the listen queue (not
// accepted): this process's user owns the listener that serves it, over
// IPv4 and IPv6.
TEST(SocketOwner, PeerOfARealLoopbackConnection) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    int listener = Listen(family, family == AF_INET ? "127.0.0.1" : "::1", 1);
    if (listener < 0) continue;  // no IPv6 on this machine
    sockaddr_storage addr{};
    socklen_t length = sizeof addr;
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    int client = socket(family, SOCK_STREAM, 0);
    // connect() succeeds without an accept(), because the kernel completes the handshake for a
    // connection waiting in the listen queue.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), length), 0);

    auto peer = platform::PeerOfConnection(client);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(platform::IsLoopback(peer->endpoint));
    EXPECT_TRUE(peer->local);
    // Exactly one owner: the listener is bound to the loopback address itself, and a new socket
    // belongs to the effective user of the process that made it.
    EXPECT_EQ(peer->owners, std::vector<unsigned>{geteuid()});

    platform::ShutDownSocket(client);
    close(client);
    close(listener);
  }
}

// Two different reasons for the same exception: a TCP socket without a peer, and a connected pair
// of Unix sockets, which has a peer but no TCP endpoint.
TEST(SocketOwner, NotAConnectedSocketIsAnError) {
  int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_THROW(platform::PeerOfConnection(unconnected), platform::SocketOwnerError);
  close(unconnected);
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_THROW(platform::PeerOfConnection(pair[0]), platform::SocketOwnerError);
  close(pair[0]);
  close(pair[1]);
}

}  // namespace
