#include "agent/broker_trust.h"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <vector>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/mosquitto_broker.h"

namespace {

using agent::OwnerRule;

TEST(BrokerTrust, RootSystemAccountsAndTheAgentsOwnUserAreTrusted) {
  struct Case {
    unsigned uid;
    OwnerRule rule;
    bool trusted;
  } cases[] = {
      {0, {1000, 0}, true},        // root
      {107, {1000, 0}, true},      // a system account (mosquitto's, say)
      {999, {1000, 0}, true},      // the last system account
      {1000, {1000, 0}, false},    // the first ordinary user
      {65534, {1000, 0}, false},   // nobody
      {600, {500, 0}, false},      // an ordinary user where UID_MIN is 500
      {1000, {1000, 1000}, true},  // an agent run by that user itself
      {1001, {1000, 1000}, false}, // another user than the agent's
      {0, {1000, 1000}, true},     // root also for an ordinary user's agent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.uid) + " under UID_MIN " + std::to_string(c.rule.first_user_id) + ", agent " +
                 std::to_string(c.rule.own_uid));
    EXPECT_EQ(agent::TrustedOwner(c.uid, c.rule), c.trusted);
  }
}

TEST(BrokerTrust, RefusalsNameTheOwnerAndSayThePasswordStayed) {
  const OwnerRule root_agent{1000, 0};
  EXPECT_EQ(agent::OwnerRefusal("127.0.0.1:1883", true, 1000u, "alice", root_agent),
            "refused: the socket answering on 127.0.0.1:1883 belongs to user alice (uid 1000), not to root, a "
            "system account (uid below 1000) or the agent's own user; the password was not sent");
  EXPECT_EQ(agent::OwnerRefusal("127.0.0.1:1883", true, 70000u, "", root_agent),
            "refused: the socket answering on 127.0.0.1:1883 belongs to a user without a name (uid 70000), not to "
            "root, a system account (uid below 1000) or the agent's own user; the password was not sent");
  // A loopback peer must be in the table; a remote one cannot be.
  EXPECT_EQ(agent::OwnerRefusal("127.0.0.1:1883", true, std::nullopt, "", root_agent),
            "refused: the socket answering on 127.0.0.1:1883 is missing from the system's socket table; the "
            "password was not sent");
  EXPECT_EQ(agent::OwnerRefusal("192.168.1.10:1883", false, std::nullopt, "", root_agent), std::nullopt);
  // A socket of this machine, reached at one of its other addresses, is judged the same way.
  EXPECT_NE(agent::OwnerRefusal("192.168.1.5:1883", false, 1000u, "alice", root_agent), std::nullopt);
  EXPECT_EQ(agent::OwnerRefusal("192.168.1.5:1883", false, 107u, "mosquitto", root_agent), std::nullopt);
}

// A TCP listener on a loopback port that never accepts: IPv4, IPv6 or a
// [::] with or without IPV6_V6ONLY.
struct ListenerSpec {
  int family;
  const char* address;
  int v6only = 0;
};

int MakeListener(const ListenerSpec& spec, int port) {
  int fd = socket(spec.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage addr{};
  socklen_t length = 0;
  if (spec.family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, spec.address, &in.sin_addr);
    length = sizeof in;
  } else {
    setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &spec.v6only, sizeof spec.v6only);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, spec.address, &in6.sin6_addr);
    length = sizeof in6;
  }
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Listeners of the user "nobody": a child takes that user before it makes
// them, then waits to be killed without ever accepting.
class NobodysListener {
 public:
  NobodysListener(const ListenerSpec& spec, int port) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      char status = 'n';
      if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0 && MakeListener(spec, port) >= 0)
        status = 'y';
      if (write(ready[1], &status, 1) != 1 || status != 'y') _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char status = 0;
    const bool listening = read(ready[0], &status, 1) == 1 && status == 'y';
    close(ready[0]);
    if (!listening) {
      this->~NobodysListener();
      throw std::runtime_error(std::string("nobody cannot listen on ") + spec.address);
    }
  }
  ~NobodysListener() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  NobodysListener(const NobodysListener&) = delete;
  NobodysListener& operator=(const NobodysListener&) = delete;

 private:
  pid_t pid_ = -1;
};

int ConnectTo(const char* address, int port) {
  const int family = std::string(address).find(':') == std::string::npos ? AF_INET : AF_INET6;
  sockaddr_storage addr{};
  socklen_t length = 0;
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(addr);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &in.sin_addr);
    length = sizeof in;
  } else {
    auto& in6 = reinterpret_cast<sockaddr_in6&>(addr);
    in6.sin6_family = AF_INET6;
    in6.sin6_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET6, address, &in6.sin6_addr);
    length = sizeof in6;
  }
  int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// The check asks for the listener that serves the connection, never for the
// connection's server side: on Linux 6.1 a connection not yet accept()ed has
// no socket inode, and /proc/net/tcp shows uid 0 for its server side, so a
// check of the peer socket trusts a user's listener that waits a moment
// before it accepts. Here no listener ever accepts; root's (this process's)
// are trusted, those of "nobody" refused wherever the kernel would hand
// them the connection.
TEST(BrokerTrust, TheListenerThatServesTheConnectionIsJudged) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  struct Case {
    const char* what;
    std::vector<ListenerSpec> roots, nobodys;
    const char* connect_to;
    bool refused;
  } cases[] = {
      {"root's listener on 127.0.0.1", {{AF_INET, "127.0.0.1"}}, {}, "127.0.0.1", false},
      {"nobody's listener on 127.0.0.1", {}, {{AF_INET, "127.0.0.1"}}, "127.0.0.1", true},
      {"nobody's dual-stack [::] serving 127.0.0.1", {}, {{AF_INET6, "::", 0}}, "127.0.0.1", true},
      {"nobody's [::] with IPV6_V6ONLY beside root's 0.0.0.0, to 127.0.0.1", {{AF_INET, "0.0.0.0"}},
       {{AF_INET6, "::", 1}}, "127.0.0.1", false},
      {"nobody's [::] with IPV6_V6ONLY beside root's 0.0.0.0, to [::1]", {{AF_INET, "0.0.0.0"}},
       {{AF_INET6, "::", 1}}, "::1", true},
      {"nobody's [::1] beside root's 127.0.0.1, to 127.0.0.1", {{AF_INET, "127.0.0.1"}},
       {{AF_INET6, "::1", 1}}, "127.0.0.1", false},
      {"nobody's [::1] beside root's 127.0.0.1, to [::1]", {{AF_INET, "127.0.0.1"}}, {{AF_INET6, "::1", 1}},
       "::1", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = testing_support::FreeLoopbackPort();
    std::vector<int> roots;
    for (const auto& spec : c.roots) roots.push_back(MakeListener(spec, port));
    ASSERT_TRUE(std::find(roots.begin(), roots.end(), -1) == roots.end());
    std::vector<std::unique_ptr<NobodysListener>> nobodys;
    for (const auto& spec : c.nobodys) nobodys.push_back(std::make_unique<NobodysListener>(spec, port));
    const int client = ConnectTo(c.connect_to, port);
    ASSERT_GE(client, 0);
    auto refusal = agent::RefuseBrokerSocket(client);
    if (c.refused) {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find("belongs to user nobody (uid 65534)"), std::string::npos) << *refusal;
    } else {
      EXPECT_EQ(refusal, std::nullopt) << *refusal;
    }
    close(client);
    for (int fd : roots) close(fd);
  }
}

}  // namespace
