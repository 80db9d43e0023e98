/*
 * Forks a child that drops to the user nobody, listens, and reports its progress to the parent as
 * one status byte over a pipe. In the accepting mode the child then runs a poll loop that appends
 * what it reads to one file and a mark per closed connection to another. The parent learns what
 * happened only by reading those two files, and it ends the child with a signal. ListenOn and
 * ConnectTo share the address parsing and also serve callers directly.
 */
#include "tests/support/nobody_listener.h"

#include <algorithm>
#include <arpa/inet.h>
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
#include <unistd.h>

namespace testing_support {

namespace {

// Returns the length to pass to bind or connect, or 0 when `address` is not a numeric address of
// the family. Callers then skip making the socket.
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

// The child's loop: system calls and fixed arrays only. `received` gets
// every byte, `events` one 'c' per connection closed by its client.
[[noreturn]] void Serve(int listener, int received, int events) {
  constexpr int kMax = 64;
  pollfd fds[kMax];
  int count = 1;
  fds[0] = {listener, POLLIN, 0};
  char buf[4096];
  for (;;) {
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0) continue;
    // Runs backwards because a closed slot is filled with the last one. With count 4 and slot 2
    // closed, count becomes 3 and slot 3 moves into slot 2; slot 3 was already handled in this
    // round, so nothing is skipped.
    for (int i = count - 1; i >= 1; --i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        if (write(received, buf, static_cast<size_t>(n)) < 0) _exit(3);
        continue;
      }
      // End of stream and a read error both count as closed. The mark is written after all of the
      // connection's bytes, so a test that sees it can rely on finding them in `received`.
      close(fds[i].fd);
      if (write(events, "c", 1) < 0) _exit(3);
      fds[i] = fds[--count];
    }
    if ((fds[0].revents & POLLIN) != 0 && count < kMax) {
      int conn = accept(listener, nullptr, nullptr);
      if (conn >= 0) fds[count++] = {conn, POLLIN, 0};
    }
  }
}

}  // namespace

int ListenOn(int family, const char* address, bool v6only, int port) {
  sockaddr_storage addr;
  const socklen_t length = FillAddress(family, address, port, addr);
  int fd = length == 0 ? -1 : socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = v6only ? 1 : 0;
  // Set to 0 as well as 1, since the default is a system setting, and before bind, where it takes
  // effect.
  if (family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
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

NobodyListener::NobodyListener(const Socket& socket, int port, Accepts accepts) {
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user nobody");
  // Looked up before the fork: in a child of a threaded process, getpwnam could block on a lock
  // that another thread held.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  // Opened before the ids change; the child writes through the inherited descriptors, so nobody
  // needs no access to the folder.
  int received = open(dir_.Sub("received").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int events = open(dir_.Sub("events").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  int ready[2];
  if (received < 0 || events < 0 || pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("listener files");
  const char* address = socket.address.c_str();
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    // The status byte tells how far the child got: 'u' could not change user, 'l' could not
    // listen, 'y' is listening.
    char status = 'u';
    // The user id goes last, because without root the groups could no longer be changed.
    if (setgroups(0, nullptr) == 0 && setgid(gid) == 0 && setuid(uid) == 0) {
      status = 'l';
      int listener = ListenOn(socket.family, address, socket.v6only, port);
      if (listener >= 0) {
        status = 'y';
        if (write(ready[1], &status, 1) != 1) _exit(2);
        close(ready[1]);
        if (accepts == Accepts::kEverything) Serve(listener, received, events);
        for (;;) pause();
      }
    }
    if (write(ready[1], &status, 1) != 1) _exit(2);
    _exit(1);
  }
  // With the parent's copy of the write end closed, the read below returns 0 instead of hanging if
  // the child dies without a word.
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
                                           : "cannot listen on " + socket.address + " port " + std::to_string(port));
  }
}

NobodyListener::~NobodyListener() {
  // The guard matters: kill with -1 would signal every process it is allowed to.
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string NobodyListener::Received() const { return ReadFile(dir_.Sub("received")); }

bool NobodyListener::WaitForClosedConnections(int count, std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string events = ReadFile(dir_.Sub("events"));
    if (std::count(events.begin(), events.end(), 'c') >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace testing_support
