// ForeignListener: a stand-in for a broker run by an unprivileged user. A
// child process takes the user and group ids of "nobody" and only then makes
// a TCP listener (on 127.0.0.1:port unless told another address: IPv4, IPv6,
// or [::] with or without IPV6_V6ONLY), so the listening socket is that
// user's. It accepts every connection and keeps every byte it receives, for
// the test to check that nothing (above all no password) reached it. Taking
// another user id needs root.
//
// Options make it slow to accept (each connection waits in the kernel's
// accept queue for `accept_delay` before it is taken), never accept (the
// connections wait in its listen queue for good) or keep it root's (a slow
// but genuine broker, which must be trusted).
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <chrono>
#include <string>

#include <sys/socket.h>
#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

// Where a listener listens.
struct ListenAddress {
  int family = AF_INET;               // or AF_INET6
  std::string address = "127.0.0.1";  // "127.0.0.1", "::1", "::", "0.0.0.0"
  bool v6only = false;                // IPV6_V6ONLY for an IPv6 socket
};

struct ListenerOptions {
  enum class Owner { kNobody, kRoot };
  Owner owner = Owner::kNobody;
  // How long a connection stays in the accept queue, from the moment the
  // listener sees it there.
  std::chrono::milliseconds accept_delay{0};
  ListenAddress socket{};
  bool accepts = true;  // false: never accepts
};

class ForeignListener {
 public:
  // Listens once it returns; throws std::runtime_error when it cannot.
  explicit ForeignListener(int port, ListenerOptions options = {});
  ~ForeignListener();  // stops listening: the child is killed and reaped
  ForeignListener(const ForeignListener&) = delete;
  ForeignListener& operator=(const ForeignListener&) = delete;

  unsigned uid() const { return uid_; }
  // Every byte received so far, over all connections.
  std::string Received() const;
  // Waits until at least `bytes` bytes have been received; false after `timeout`.
  bool WaitForReceived(size_t bytes, std::chrono::milliseconds timeout) const;
  // Waits until `count` connections have been accepted and closed by the
  // other side (so all they sent has been read); false after `timeout`.
  bool WaitForClosedConnections(int count, std::chrono::milliseconds timeout) const;
  int ClosedConnections() const;

 private:
  TempDir dir_;
  unsigned uid_ = 0;
  pid_t pid_ = -1;
};

// Makes a TCP listener of this process on `address` and `port`; -1 when it
// cannot. For children forked from a process with threads: it makes system
// calls only.
int ListenOn(const ListenAddress& address, int port, bool reuse_address = false);

// A TCP connection from this process to `address` ("127.0.0.1", "::1") and
// `port`; -1 when it fails.
int ConnectTo(const std::string& address, int port);

}  // namespace testing_support
