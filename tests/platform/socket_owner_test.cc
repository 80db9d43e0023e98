#include "platform/socket_owner.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::TcpEndpoint;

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
// and an established [::1] connection. Owners edited to tell them apart.
constexpr const char* kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:4990 00000000:0000 0A 00000000:00000000 00:00000000 00000000   107        0 58705 1 0 100 0 0 10 0\n"
    "   1: 0100007F:4990 0100007F:9C40 01 00000000:00000000 00:00000000 00000000   107        0 58706 1 0 20 0 0 10 -1\n"
    "   2: 0100007F:84D8 0100007F:498F 01 00000000:00000000 00:00000000 00000000     0        0 58703 2 0 20 0 0 10 -1\n"
    "   3: 0100007F:4991 0100007F:9C41 01\n"
    "   4: 0100007G:4992 0100007F:9C42 01 00000000:00000000 00:00000000 00000000  1000        0 1 1 0 20 0 0 10 -1\n"
    "   5: 0100007F:4993 0100007F:9C43 01 00000000:00000000 00:00000000 00000000  alice       0 1 1 0 20 0 0 10 -1\n";
constexpr const char* kTcp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
    "tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000000000000:498F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
    "00:00000000 00000000  1000        0 58702 1 0 100 0 0 10 0\n"
    "   1: 0000000000000000FFFF00000100007F:498F 0000000000000000FFFF00000100007F:84D8 01 00000000:00000000 "
    "00:00000000 00000000  1000        0 58704 1 0 20 0 0 10 -1\n"
    "   2: 00000000000000000000000001000000:075B 00000000000000000000000001000000:D431 01 00000000:00000000 "
    "00:00000000 00000000 65534        0 58800 1 0 20 0 0 10 -1\n";

// The server side of a connection is the line whose local end is the
// client's remote end and the other way round; the listening socket, the
// client's own side, and lines that do not parse never answer for it.
TEST(SocketOwner, FindsTheServerSideOfAConnectionInRecordedTables) {
  struct Case {
    const char* what;
    const char* table;
    TcpEndpoint local, remote;
    std::optional<unsigned> owner;
  } cases[] = {
      {"IPv4 server side", kTcp, At("127.0.0.1", 18832), At("127.0.0.1", 40000), 107},
      {"IPv4 client side", kTcp, At("127.0.0.1", 34008), At("127.0.0.1", 18831), 0},
      {"mapped IPv4 served by an IPv6 socket", kTcp6, At("127.0.0.1", 18831), At("127.0.0.1", 34008), 1000},
      {"IPv6 loopback", kTcp6, At("::1", 1883), At("::1", 54321), 65534},
      {"not in the IPv4 table", kTcp, At("127.0.0.1", 18831), At("127.0.0.1", 34008), std::nullopt},
      {"another client port", kTcp, At("127.0.0.1", 18832), At("127.0.0.1", 40001), std::nullopt},
      {"another address", kTcp, At("127.0.0.2", 18832), At("127.0.0.1", 40000), std::nullopt},
      {"a line cut short", kTcp, At("127.0.0.1", 18833), At("127.0.0.1", 40001), std::nullopt},
      {"an address that is no number", kTcp, At("127.0.0.1", 18834), At("127.0.0.1", 40002), std::nullopt},
      {"an owner that is no number", kTcp, At("127.0.0.1", 18835), At("127.0.0.1", 40003), std::nullopt},
      {"no table", "", At("127.0.0.1", 18832), At("127.0.0.1", 40000), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::FindSocketOwner(c.table, c.local, c.remote), c.owner);
  }
}

TEST(SocketOwner, DescribesAndClassifiesEndpoints) {
  EXPECT_EQ(platform::DescribeEndpoint(At("127.0.0.1", 1883)), "127.0.0.1:1883");
  EXPECT_EQ(platform::DescribeEndpoint(At("::1", 1883)), "[0:0:0:0:0:0:0:1]:1883");
  EXPECT_EQ(platform::DescribeEndpoint(At("fe80::a:1", 80)), "[fe80:0:0:0:0:0:a:1]:80");
  EXPECT_TRUE(platform::IsLoopback(At("127.0.0.1", 1)));
  EXPECT_TRUE(platform::IsLoopback(At("127.255.0.9", 1)));
  EXPECT_TRUE(platform::IsLoopback(At("::1", 1)));
  EXPECT_FALSE(platform::IsLoopback(At("192.168.1.10", 1)));
  EXPECT_FALSE(platform::IsLoopback(At("::2", 1)));
  EXPECT_FALSE(platform::IsLoopback(At("::7f00:1", 1)));  // not the mapped form
}

// The live tables: a connection to a listener of this process shows this
// process's user as the owner of the server side, over IPv4 and IPv6.
TEST(SocketOwner, PeerOfARealLoopbackConnection) {
  for (int family : {AF_INET, AF_INET6}) {
    SCOPED_TRACE(family == AF_INET ? "IPv4" : "IPv6");
    int listener = socket(family, SOCK_STREAM, 0);
    sockaddr_storage addr{};
    socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (family == AF_INET) {
      reinterpret_cast<sockaddr_in&>(addr).sin_family = AF_INET;
      reinterpret_cast<sockaddr_in&>(addr).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    } else {
      reinterpret_cast<sockaddr_in6&>(addr).sin6_family = AF_INET6;
      reinterpret_cast<sockaddr_in6&>(addr).sin6_addr = in6addr_loopback;
    }
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0) {
      close(listener);
      continue;  // no IPv6 on this machine
    }
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    int client = socket(family, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), length), 0);

    // Still in the listen queue: not accepted yet.
    auto peer = platform::PeerOfConnection(client);
    ASSERT_TRUE(peer);
    EXPECT_TRUE(platform::IsLoopback(peer->endpoint));
    EXPECT_EQ(peer->owner, geteuid());

    platform::ShutDownSocket(client);
    close(client);
    close(listener);
  }
}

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
