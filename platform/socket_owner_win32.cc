/*
 * Gives no peer for a connection, and shuts a socket down in both directions through Winsock.
 */
#include "platform/socket_owner.h"

#include <winsock2.h>

namespace platform {

std::optional<TcpPeer> PeerOfConnection(long long) { return std::nullopt; }

void ShutDownSocket(long long socket) { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace platform
