/*
 * Waits with one poll call; an error or hang-up also counts as ready, while a timeout or failed
 * call gives false.
 */
#include "platform/socket_wait.h"

#include <poll.h>

namespace platform {

bool WaitForSocket(long long socket, SocketWait what, int timeout_ms) {
  pollfd p{static_cast<int>(socket), static_cast<short>(what == SocketWait::kReadable ? POLLIN : POLLOUT), 0};
  return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace platform
