// Fills this machine's socket table the way a busy machine's is: TCP
// connections on loopback, each closed by its client first, so the client
// side stays in TIME_WAIT for a minute. A listener of its own on a free
// port takes them; the count and the time spent are bounded.
//
// Single-threaded: call from one thread.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench_support {

// Makes up to `count` sockets in TIME_WAIT, for at most `limit`; returns how
// many it made.
inline int MakeTimeWaitSockets(int count, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    if (listener >= 0) close(listener);
    return 0;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int made = 0;
  while (made < count && std::chrono::steady_clock::now() < deadline) {
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (client < 0) break;
    if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(client);
      break;  // out of local ports, say
    }
    int server = accept(listener, nullptr, nullptr);
    close(client);  // the side that closes first waits
    if (server >= 0) close(server);
    ++made;
  }
  close(listener);
  return made;
}

}  // namespace bench_support
