/*
 * Holds the process's one HostIdentity; installing another replaces it whole.
 */
#include "agent/host_identity.h"

namespace agent {

namespace {
HostIdentity g_identity;
}

const HostIdentity& host_identity() { return g_identity; }
void InstallHostIdentity(HostIdentity id) { g_identity = std::move(id); }

}  // namespace agent
