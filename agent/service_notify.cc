#include "agent/service_notify.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "agent/log.h"

namespace agent {

namespace {

// The notify protocol is one datagram to the unix socket named by
// NOTIFY_SOCKET ("@" starts a name in the abstract namespace). Spoken
// directly, so the agent needs no service-manager library.
void Notify(const std::string& socket_name, const char* state) {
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

}  // namespace

void NotifyReady(const std::string& socket) { Notify(socket, "READY=1"); }

bool HandlerWatch::Stalled(std::chrono::steady_clock::time_point now) const {
  long long since = since_.load();
  return since != 0 &&
         now - std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since)) > kHandlerStallLimit;
}

bool NotifyWatchdog(const std::string& socket, HandlerWatch& watch, Log& log,
                    std::chrono::steady_clock::time_point now) {
  if (watch.Stalled(now)) {
    if (!watch.withheld_.exchange(true))
      log.writeLog("A handler has run for over " + std::to_string(kHandlerStallLimit.count()) +
                       " seconds: watchdog pings withheld",
                   "WARNING");
    return false;
  }
  watch.withheld_ = false;
  Notify(socket, "WATCHDOG=1");
  return true;
}

HandlerRun::HandlerRun(HandlerWatch& watch) : watch_(watch) {
  watch_.since_ = std::max<long long>(1, std::chrono::steady_clock::now().time_since_epoch().count());
}

HandlerRun::~HandlerRun() { watch_.since_ = 0; }


}  // namespace agent
