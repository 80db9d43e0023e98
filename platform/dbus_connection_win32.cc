/*
 * Gives the connection class on a platform without a session bus: Open, Send, Call and Receive
 * throw DbusError at once, so callers meet the same error type as for a bus that cannot be
 * reached.
 */
#include "platform/dbus_connection.h"

namespace platform {

DbusConnection DbusConnection::Open(const std::string&, Clock::time_point) {
  throw DbusError("no session bus on Windows");
}

DbusConnection::DbusConnection(DbusConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

DbusConnection::~DbusConnection() = default;

uint32_t DbusConnection::Send(DbusMessage, Clock::time_point) { throw DbusError("no session bus on Windows"); }

DbusMessage DbusConnection::Call(DbusMessage, Clock::time_point) { throw DbusError("no session bus on Windows"); }

std::optional<DbusMessage> DbusConnection::Receive(Clock::time_point) { throw DbusError("no session bus on Windows"); }

}  // namespace platform
