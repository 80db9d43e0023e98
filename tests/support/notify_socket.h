// NotifySocket: the service manager's end of NOTIFY_SOCKET for end-to-end
// tests, a unix datagram socket bound at a path that the agent is given and
// the test reads.
//
// Not thread-safe: one test thread reads it.
#pragma once

#include <chrono>
#include <string>

namespace testing_support {

class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path);  // the test fails when it cannot bind
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  const std::string& path() const { return path_; }
  // The next datagram, or "" after `timeout`.
  std::string Next(std::chrono::milliseconds timeout);
  // Reads until `state` ("READY=1") arrives, counting the other datagrams
  // read meanwhile in `others` when given; what has arrived already is read
  // even with a timeout of 0. False after `timeout`.
  bool WaitFor(const std::string& state, std::chrono::milliseconds timeout, int* others = nullptr);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace testing_support
