// Waiting until a socket can be read or written, for code that drives a
// non-blocking socket of a library (the TLS handshake on the broker
// connection). The socket is the library's number for it (a descriptor, or
// a SOCKET on Windows).
//
// Thread-safe.
#pragma once

namespace platform {

enum class SocketWait { kReadable, kWritable };

// Waits at most `timeout_ms` milliseconds; true when the socket became ready.
bool WaitForSocket(long long socket, SocketWait what, int timeout_ms);

}  // namespace platform
