// NobodyListener: a TCP listener of the unprivileged user "nobody" on any
// address of this machine: IPv4, IPv6, or [::] with or without
// IPV6_V6ONLY. A child process takes the user and group ids of "nobody" and
// only then makes the listener, so the listening socket is that user's.
// It either never accepts (the connections wait in its listen queue) or
// accepts every connection and keeps every byte it receives, for the test
// to check that nothing (above all no password) reached it. Taking another
// user id needs root.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <chrono>
#include <string>

#include <sys/types.h>

#include "tests/support/temp_dir.h"

namespace testing_support {

class NobodyListener {
 public:
  struct Socket {
    int family;           // AF_INET or AF_INET6
    std::string address;  // "127.0.0.1", "::1", "::", "0.0.0.0"
    bool v6only = false;  // IPV6_V6ONLY for an IPv6 socket
  };
  enum class Accepts { kNever, kEverything };

  // Listens on `socket`'s address and `port` once it returns; throws
  // std::runtime_error when it cannot.
  NobodyListener(const Socket& socket, int port, Accepts accepts = Accepts::kEverything);
  ~NobodyListener();  // stops listening: the child is killed and reaped
  NobodyListener(const NobodyListener&) = delete;
  NobodyListener& operator=(const NobodyListener&) = delete;

  // Every byte received so far, over all connections.
  std::string Received() const;
  // Waits until `count` connections have been accepted and closed by the
  // other side (so all they sent has been read); false after `timeout`.
  bool WaitForClosedConnections(int count, std::chrono::milliseconds timeout) const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
};

// Makes a TCP listener of this process on `socket`'s address and `port`;
// -1 when it cannot. For children forked from a process with threads: it
// makes system calls only.
int ListenOn(int family, const char* address, bool v6only, int port);

// A TCP connection from this process to `address` ("127.0.0.1", "::1") and
// `port`; -1 when it fails.
int ConnectTo(const std::string& address, int port);

}  // namespace testing_support
