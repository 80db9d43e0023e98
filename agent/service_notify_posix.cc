#include "agent/service_notify.h"

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace agent {

// The notify protocol is one datagram to the unix socket named by
// NOTIFY_SOCKET ("@" starts a name in the abstract namespace). Spoken
// directly, so the agent needs no service-manager library.
void SendServiceState(const std::string& socket_name, const char* state) {
  const char* path = socket_name.c_str();
  if (path[0] != '/' && path[0] != '@') return;
  size_t len = socket_name.size();
  sockaddr_un addr{};
  if (len >= sizeof addr.sun_path) return;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path, len);
  if (path[0] == '@') addr.sun_path[0] = '\0';
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&addr),
         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + len));
  close(fd);
}

}  // namespace agent
