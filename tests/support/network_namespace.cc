/*
 * Moves the calling thread into a fresh network namespace and back, keeping a descriptor of the
 * original one for the return. Failures end up as text in problem_.
 */
#include "tests/support/network_namespace.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testing_support {

namespace {

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// The loopback interface up, in the calling thread's namespace.
std::string LoopbackUp() {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SystemError("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  std::string problem;
  // The current flags are read first so that setting IFF_UP keeps the others.
  if (ioctl(fd, SIOCGIFFLAGS, &request) != 0) {
    problem = SystemError("SIOCGIFFLAGS lo");
  } else {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0) problem = SystemError("SIOCSIFFLAGS lo");
  }
  close(fd);
  return problem;
}

}  // namespace

NetworkNamespace::NetworkNamespace() {
  // Namespaces belong to threads: /proc/self would name the main thread's.
  home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (home_ < 0) {
    problem_ = SystemError("open /proc/thread-self/ns/net");
    return;
  }
  if (unshare(CLONE_NEWNET) != 0) {
    problem_ = SystemError("unshare(CLONE_NEWNET)");
    close(home_);
    home_ = -1;
    return;
  }
  // A failure here leaves home_ open, so the destructor still takes the thread back although ok()
  // is false.
  problem_ = LoopbackUp();
}

NetworkNamespace::~NetworkNamespace() {
  if (home_ < 0) return;
  // (the new namespace goes away with the last process and socket in it)
  setns(home_, CLONE_NEWNET);
  close(home_);
}

}  // namespace testing_support
