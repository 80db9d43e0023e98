// Whether the broker at the other end of a fresh connection may receive the
// agent's password. Plain MQTT to a broker on this machine is only as safe
// as the socket that answers: a user who listens on the broker's port first
// (or while the broker restarts, or on an address the broker does not bind)
// would read the password and could send commands that a root agent runs.
// So the listening socket that serves the connection on this machine must
// belong to root, to a system account (a user id below UID_MIN of
// /etc/login.defs, 1000 when it sets none) or to the agent's own user, who
// can read the password anyway; where several listeners may serve it (a
// SO_REUSEPORT group), every one of them must. A loopback connection that
// no listener serves is refused as well; one to another address of this
// machine without a listener is answered elsewhere (forwarded to a
// container, say) and counts as remote. A remote broker's socket tells
// nothing (TLS protects that way); the caller skips the check for a
// TLS connection, whose broker certificate is always verified. Windows
// keeps no socket owners: there every broker is accepted.
//
// Thread-safe.
#pragma once

#include <optional>
#include <string>

namespace agent {

struct OwnerRule {
  unsigned first_user_id = 1000;  // UID_MIN
  unsigned own_uid = 0;           // the agent's effective user id
};

// Root, a system account or the agent's own user.
bool TrustedOwner(unsigned uid, const OwnerRule& rule);

// Why the broker's socket `owner` (nothing: not found) at `endpoint` may not
// have the password, or nothing when it may. `owner_name` is the owner's
// user name ("" when it has none).
std::optional<std::string> OwnerRefusal(const std::string& endpoint, bool loopback, std::optional<unsigned> owner,
                                        const std::string& owner_name, const OwnerRule& rule);

// The reason to refuse the broker at the other end of the connected TCP
// socket `socket`, by the kernel's listening sockets, the system's accounts
// and this process's user; nothing when it may have the password. A kernel
// that cannot be asked refuses.
std::optional<std::string> RefuseBrokerSocket(long long socket);

}  // namespace agent
