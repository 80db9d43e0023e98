/*
 * The same wait through WSAPoll: errors and hang-ups count as ready, a timeout or failed call does
 * not.
 */
#include "platform/socket_wait.h"

#include <winsock2.h>

namespace platform {

bool WaitForSocket(long long socket, SocketWait what, int timeout_ms) {
  WSAPOLLFD p{static_cast<SOCKET>(socket), static_cast<SHORT>(what == SocketWait::kReadable ? POLLRDNORM : POLLWRNORM), 0};
  return WSAPoll(&p, 1, timeout_ms) > 0;
}

}  // namespace platform
