// NetworkNamespace: puts the calling thread into a network namespace of its
// own, with only the loopback interface (up: 127.0.0.1 and ::1), and brings
// it back to the namespace it came from when destroyed. What the thread
// starts meanwhile lives in the new namespace: child processes, threads, and
// the sockets it makes (a broker, a DNS server on 127.0.0.1:53), so a test
// can serve well-known ports without meeting this machine's services. As a
// base class listed before a fixture's, it holds the fixture's members too.
// Needs root (CAP_SYS_ADMIN).
//
// Not thread-safe: made and destroyed on one thread, the test's.
#pragma once

#include <string>

namespace testing_support {

class NetworkNamespace {
 public:
  NetworkNamespace();  // never throws: see ok() and problem()
  ~NetworkNamespace();
  NetworkNamespace(const NetworkNamespace&) = delete;
  NetworkNamespace& operator=(const NetworkNamespace&) = delete;

  // Whether the thread is in the new namespace; otherwise why not.
  bool ok() const { return problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  int home_ = -1;  // the namespace the thread came from
  std::string problem_;
};

}  // namespace testing_support
