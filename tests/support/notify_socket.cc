/*
 * Binds a datagram socket at the given path and reads one message at a time, polling first so that
 * a read is bounded by the timeout. WaitFor repeats Next against a single deadline, so unrelated
 * messages do not extend the wait.
 */
#include "tests/support/notify_socket.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace testing_support {

NotifySocket::NotifySocket(const std::string& path) : path_(path) {
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The address is zeroed and the last byte left alone, so sun_path stays terminated.
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ADD_FAILURE() << "bind " << path;
}

NotifySocket::~NotifySocket() { close(fd_); }

std::string NotifySocket::Next(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return "";
  char buf[256];
  ssize_t n = recv(fd_, buf, sizeof buf, 0);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool NotifySocket::WaitFor(const std::string& state, std::chrono::milliseconds timeout, int* others) {
  // What has already arrived is read even with no time to wait.
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::max(std::chrono::milliseconds(0), std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                  end - std::chrono::steady_clock::now()));
    const std::string got = Next(left);
    // The whole datagram must match: "READY=1\nSTATUS=up" counts as another message when waiting
    // for "READY=1".
    if (got == state) return true;
    if (!got.empty()) {
      if (others != nullptr) ++*others;
    } else if (left.count() == 0 || std::chrono::steady_clock::now() >= end) {
      return false;
    }
  }
}

}  // namespace testing_support
