/*
 * Runs a TCP listener in a forked child and lets the test watch it through two files. The
 * constructor opens the files, forks, and waits for one status byte on a pipe; the child changes
 * user, listens, reports, and then stays in Serve or in pause. Serve appends received bytes to one
 * file and a mark for each closed connection to the other, and the parent's query and wait methods
 * read those files again on each call. The child keeps running until the destructor kills it.
 */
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

// Monotonic, so that setting the wall clock cannot move a pending accept.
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
    // accept_at is -1 while no accept is pending, and poll may then sleep without limit. With a
    // delay of 100 ms, a connection seen at 5000 is taken at 5100; one that arrives at 5050 is
    // first noticed after that and waits its own 100 ms.
    if (accept_at >= 0) timeout = static_cast<int>(std::max(0LL, accept_at - MonotonicMs()));
    // The listener stays readable while a connection is queued, so asking for POLLIN during the
    // delay would make poll return at once and the loop spin. It is also left out when the array
    // is full, at 63 connections plus the listener.
    fds[0].events = accept_at < 0 && count < kMax ? POLLIN : 0;
    if (poll(fds, static_cast<nfds_t>(count), timeout) < 0) continue;
    // Runs from the end because a closed entry is overwritten by the last one: that entry has been
    // handled already in this pass, so none is skipped.
    for (int i = count - 1; i >= 1; --i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        if (write(received, buf, static_cast<size_t>(n)) < 0) _exit(3);
        continue;
      }
      close(fds[i].fd);
      // Written after the connection's bytes have gone to `received`, so a test that has seen the
      // mark can rely on the data being in the file.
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

// Returns the length to pass to bind or connect, or 0 when the text is not an address of that
// family; callers then open no socket.
socklen_t FillAddress(int family, const char* address, int port, sockaddr_storage& out) {
  out = {};
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(out);
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    if (inet_pton(AF_INET, address, &in.sin_addr) != 1) return 0;
    return sizeof in;
  }
  auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET6, address, &in6.sin6_addr) != 1) return 0;
  return sizeof in6;
}

}  // namespace

int ListenOn(const ListenAddress& address, int port, bool reuse_address) {
  sockaddr_storage addr;
  const socklen_t length = FillAddress(address.family, address.address.c_str(), port, addr);
  int fd = length == 0 ? -1 : socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  // These options only count if they are set before bind. IPV6_V6ONLY is set either way, so the
  // system's default does not decide whether "::" takes IPv4 too.
  if (reuse_address) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  int v6only = address.v6only ? 1 : 0;
  if (address.family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(fd, 16) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ConnectTo(const std::string& address, int port) {
  const int family = address.find(':') == std::string::npos ? AF_INET : AF_INET6;
  sockaddr_storage addr;
  const socklen_t length = FillAddress(family, address.c_str(), port, addr);
  int fd = length == 0 ? -1 : socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), length) == 0) return fd;
  close(fd);
  return -1;
}

ForeignListener::ForeignListener(int port, ListenerOptions options) {
  const bool as_root = options.owner == ListenerOptions::Owner::kRoot;
  gid_t gid = 0;
  if (!as_root) {
    // Looked up before the fork, since getpwnam is not among the calls a child of a threaded
    // process may make.
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) throw std::runtime_error("no user nobody");
    uid_ = nobody->pw_uid;
    gid = nobody->pw_gid;
  } else if (geteuid() != 0) {
    throw std::runtime_error("a root listener needs root");
  }
  // Opened before the child gives up its rights, so it can write through the descriptors whatever
  // the directory allows "nobody".
  int received = open(dir_.Sub("received").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int events = open(dir_.Sub("events").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int ready[2];
  if (received < 0 || events < 0 || pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("listener files");
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // The status tells how far the child got: 'u' before the change of user, 'l' before listening,
    // 'y' once it listens.
    char status = 'u';
    // Groups go first and the user id last, because after setuid the process may no longer change
    // its groups.
    if (as_root || (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid_) == 0)) {
      status = 'l';
      int listener = ListenOn(options.socket, port, true);
      if (listener >= 0) {
        status = 'y';
        if (write(ready[1], &status, 1) != 1) _exit(2);
        close(ready[1]);
        if (!options.accepts)
          for (;;) pause();
        Serve(listener, received, events, options.accept_delay.count());
      }
    }
    if (write(ready[1], &status, 1) != 1) _exit(2);
    _exit(1);
  }
  // With the parent's write end closed, a child that dies without reporting gives end of file here
  // instead of a read that blocks forever.
  close(ready[1]);
  close(received);
  close(events);
  char status = 0;
  ssize_t n = read(ready[0], &status, 1);
  close(ready[0]);
  if (pid_ < 0 || n != 1 || status != 'y') {
    // The destructor will not run after the throw, so the child is reaped here.
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
    throw std::runtime_error(status == 'u' ? "cannot take the user nobody (needs root)"
                                           : "cannot listen on " + options.socket.address + " port " +
                                                 std::to_string(port));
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
  // The condition is tested before the deadline, so even a zero timeout looks once.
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
