// The kernel's socket diagnostics (Linux's NETLINK_SOCK_DIAG): one dump
// request for the sockets of a family that a request selects (by state, by
// port), answered by the kernel from its own tables, whatever their size.
// The agent's broker-owner check asks it for TCP listeners, lumaset's batch
// for the X server's Unix listener.
//
// Thread-safe: each call has a netlink socket and a buffer of its own.
#pragma once

#include <cstddef>
#include <functional>

namespace platform {

// Sends `request` (the family's request structure: inet_diag_req_v2,
// unix_diag_req; `size` bytes) and hands every socket of the answer to
// `each`: the family's message structure (inet_diag_msg, unix_diag_msg) and
// the attributes after it, `length` bytes in all. Returns 0 when the whole
// answer came, else the errno: the kernel's error for a request it refused
// (ENOENT where the family's module is missing), EMSGSIZE for a part that
// did not fit, ENOSYS where the system has no such interface.
int DumpSocketDiagnostics(const void* request, size_t size,
                          const std::function<void(const void* message, size_t length)>& each);

}  // namespace platform
