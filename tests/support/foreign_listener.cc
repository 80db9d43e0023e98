#include "tests/support/foreign_listener.h"

#include <arpa/inet.h>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace testing_support {

namespace {

long long MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The child's loop: system calls and fixed arrays only (it was forked from a
// process with threads). `received` gets every byte, `events` one 'c' per
// connection closed by its client. A connection seen in the accept queue is
// taken `accept_delay_ms` later; the queue is not looked at meanwhile.
[[noreturn]] void Serve(int listener, int received, int events, long long accept_delay_ms) {
  constexpr int kMax = 64;
  pollfd fds[kMax];
  int count = 1;
  fds[0] = {listener, POLLIN, 0};
  long long accept_at = -1;
  char buf[4096];
  for (;;) {
    int timeout = -1;
    if (accept_at >= 0) timeout = static_cast<int>(std::max(0LL, accept_at - MonotonicMs()));
    fds[0].events = accept_at < 0 && count < kMax ? POLLIN : 0;
    if (poll(fds, static_cast<nfds_t>(count), timeout) < 0) continue;
    for (int i = count - 1; i >= 1; --i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        if (write(received, buf, static_cast<size_t>(n)) < 0) _exit(3);
        continue;
      }
      close(fds[i].fd);
      if (write(events, "c", 1) < 0) _exit(3);
      fds[i] = fds[--count];
    }
    if (accept_at < 0 && (fds[0].revents & POLLIN) != 0) accept_at = MonotonicMs() + accept_delay_ms;
    if (accept_at >= 0 && MonotonicMs() >= accept_at) {
      accept_at = -1;
      int conn = accept(listener, nullptr, nullptr);
      if (conn >= 0) fds[count++] = {conn, POLLIN, 0};
    }
  }
}

}  // namespace

ForeignListener::ForeignListener(int port, ListenerOptions options) {
  const bool as_root = options.owner == ListenerOptions::Owner::kRoot;
  gid_t gid = 0;
  if (!as_root) {
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    uid_ = nobody->pw_uid;
    gid = nobody->pw_gid;
  } else if (geteuid() != 0) {
    throw std::runtime_error("a root listener needs root");
  }
  int received = open(dir_.Sub("received").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int events = open(dir_.Sub("events").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int ready[2];
  if (received < 0 || events < 0 || pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("listener files");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    char status = 'u';
    if (as_root || (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid_) == 0)) {
      status = 'l';
      int listener = socket(AF_INET, SOCK_STREAM, 0);
      int on = 1;
      setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(port));
      if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(listener, 16) == 0) {
        status = 'y';
        if (write(ready[1], &status, 1) != 1) _exit(2);
        close(ready[1]);
        Serve(listener, received, events, options.accept_delay.count());
      }
    }
    if (write(ready[1], &status, 1) != 1) _exit(2);
    _exit(1);
  }
  close(ready[1]);
  close(received);
  close(events);
  char status = 0;
  ssize_t n = read(ready[0], &status, 1);
  close(ready[0]);
  if (pid_ < 0 || n != 1 || status != 'y') {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error(status == 'u' ? "cannot take the user nobody (needs root)"
                                           : "cannot listen on port " + std::to_string(port));
  }
}

ForeignListener::~ForeignListener() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string ForeignListener::Received() const { return ReadFile(dir_.Sub("received")); }

int ForeignListener::ClosedConnections() const {
  std::string events = ReadFile(dir_.Sub("events"));
  return static_cast<int>(std::count(events.begin(), events.end(), 'c'));
}

bool ForeignListener::WaitForReceived(size_t bytes, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (Received().size() < bytes) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

bool ForeignListener::WaitForClosedConnections(int count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (ClosedConnections() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace testing_support
