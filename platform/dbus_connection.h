// DbusConnection: one client connection to a message bus over a unix
// socket: the address parsed (unix:path=... or unix:abstract=..., the
// alternatives separated by ";" tried in order, values %-escaped), the
// SASL EXTERNAL authentication as the process's effective user, the Hello
// that gives the connection its unique name, and then whole messages sent
// and received with deadlines. Every read is bounded: a line of the
// authentication by 512 bytes, a message by kMaxDbusMessage.
//
// Windows has no session bus: there Open always throws.
//
// Not thread-safe: one thread uses a connection.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus_message.h"

namespace platform {

class DbusConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // Connects, authenticates and says Hello before `deadline`. Throws
  // DbusError (the address is unusable, nothing listens, the bus refuses).
  static DbusConnection Open(const std::string& address, Clock::time_point deadline);

  DbusConnection(DbusConnection&& other) noexcept;
  DbusConnection& operator=(DbusConnection&&) = delete;
  DbusConnection(const DbusConnection&) = delete;
  ~DbusConnection();

  // The bus's name of this connection (":1.42").
  const std::string& unique_name() const { return unique_name_; }

  // Sends `msg` with the next serial, which it returns.
  uint32_t Send(DbusMessage msg, Clock::time_point deadline);

  // Sends a method call and waits for its reply; other messages arriving
  // meanwhile are kept for Receive. Throws DbusError for an error reply
  // (its name and text), a closed connection or the deadline.
  DbusMessage Call(DbusMessage msg, Clock::time_point deadline);

  // The next message (kept or arriving), or nothing at the deadline.
  // Throws DbusError when the connection ends or sends what is no message.
  std::optional<DbusMessage> Receive(Clock::time_point deadline);

 private:
  explicit DbusConnection(int fd) : fd_(fd) {}
  void Authenticate(Clock::time_point deadline);
  std::string ReadLine(Clock::time_point deadline);
  // Reads exactly `n` bytes; false at the deadline before any byte came.
  bool ReadExactly(char* out, size_t n, Clock::time_point deadline, bool started);
  void WriteAll(const std::string& bytes, Clock::time_point deadline);
  std::optional<DbusMessage> ReadMessage(Clock::time_point deadline);

  int fd_ = -1;
  uint32_t serial_ = 0;
  std::string unique_name_;
  std::deque<DbusMessage> kept_;
};

// The D-Bus error name of an error reply as DbusError's text begins with
// it: "org.freedesktop.DBus.Error.ServiceUnknown: ...".
inline constexpr const char* kDbusServiceUnknown = "org.freedesktop.DBus.Error.ServiceUnknown";

// The unix socket addresses of a D-Bus address text, in order: a path, or
// "\0name" for an abstract one; alternatives of other transports are left
// out. Exposed for tests.
std::vector<std::string> DbusUnixSockets(const std::string& address);

}  // namespace platform
