/*
 * Connects to a bus and moves whole messages across the socket against a deadline. Open connects,
 * authenticates with text lines and then uses Call for Hello, so the handshake must finish before
 * the first binary message. Sending goes through WriteAll and receiving through ReadExactly; both
 * wait in WaitReady before each socket call. Call and Receive share kept_: what Call reads while
 * looking for its reply is stored there, and Receive hands it out before reading the socket again.
 */
#include "platform/dbus_connection.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

using Clock = DbusConnection::Clock;

constexpr size_t kMaxAuthLine = 512;

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Milliseconds left before `deadline` for poll, at least 0.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // The cap keeps the value within int for far deadlines; WaitReady polls again, so a wait of 5
  // minutes becomes several polls of at most 60000 ms.
  return left > 60000 ? 60000 : static_cast<int>(left);
}

// Waits until `fd` is ready for `events`; false at the deadline.
bool WaitReady(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, MillisecondsLeft(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw DbusError(ErrnoText("poll"));
    // poll also reports a hang-up or socket error as ready; the send or recv that follows then
    // raises it.
    if (n > 0) return true;
    if (Clock::now() >= deadline) return false;
  }
}

int ConnectOne(const std::string& socket_address) {
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  // One byte is left over for the NUL that ends a path; sa is zeroed, so it is already there.
  if (socket_address.size() >= sizeof sa.sun_path) return -1;
  std::memcpy(sa.sun_path, socket_address.data(), socket_address.size());
  const bool abstract = !socket_address.empty() && socket_address[0] == '\0';
  // A path counts its ending NUL, but an abstract name must not, since there each byte is part of
  // the name: "/run/bus" adds 8 + 1, "\0bus" adds 4.
  const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_address.size() +
                                                  (abstract ? 0 : 1));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&sa), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

DbusConnection DbusConnection::Open(const std::string& address, Clock::time_point deadline) {
  const std::vector<std::string> sockets = DbusUnixSockets(address);
  if (sockets.empty()) throw DbusError("no unix socket in the bus address");
  int fd = -1;
  for (const auto& socket : sockets)
    if ((fd = ConnectOne(socket)) >= 0) break;
  if (fd < 0) throw DbusError(ErrnoText("cannot connect to the bus"));
  // From here the object owns fd, so a throw in the steps below closes it.
  DbusConnection connection(fd);
  connection.Authenticate(deadline);
  DbusMessage hello;
  hello.destination = "org.freedesktop.DBus";
  hello.path = "/org/freedesktop/DBus";
  hello.interface = "org.freedesktop.DBus";
  hello.member = "Hello";
  DbusMessage reply = connection.Call(std::move(hello), deadline);
  if (reply.signature != "s") throw DbusError("Hello answered with signature " + reply.signature);
  connection.unique_name_ = reply.BodyReader().String();
  return connection;
}

DbusConnection::DbusConnection(DbusConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      serial_(other.serial_),
      unique_name_(std::move(other.unique_name_)),
      kept_(std::move(other.kept_)) {}

DbusConnection::~DbusConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void DbusConnection::WriteAll(const std::string& bytes, Clock::time_point deadline) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (!WaitReady(fd_, POLLOUT, deadline)) throw DbusError("timed out writing to the bus");
    // MSG_DONTWAIT keeps a full buffer from blocking past the deadline, and MSG_NOSIGNAL turns a
    // closed peer into an error instead of SIGPIPE. A short send continues at done.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (n < 0) throw DbusError(ErrnoText("write to the bus"));
    done += static_cast<size_t>(n);
  }
}

bool DbusConnection::ReadExactly(char* out, size_t n, Clock::time_point deadline, bool started) {
  size_t done = 0;
  while (done < n) {
    if (!WaitReady(fd_, POLLIN, deadline)) {
      // A quiet timeout is possible only between messages. Once bytes were taken, by this call or
      // an earlier one (`started`), returning would lose the place in the stream, so it throws.
      if (done == 0 && !started) return false;
      throw DbusError("timed out inside a message from the bus");
    }
    const ssize_t got = ::recv(fd_, out + done, n - done, MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) throw DbusError(ErrnoText("read from the bus"));
    if (got == 0) throw DbusError("the bus closed the connection");
    done += static_cast<size_t>(got);
  }
  return true;
}

std::string DbusConnection::ReadLine(Clock::time_point deadline) {
  std::string line;
  while (line.size() < kMaxAuthLine) {
    char c;
    if (!ReadExactly(&c, 1, deadline, false)) throw DbusError("timed out authenticating to the bus");
    line += c;
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return line.substr(0, line.size() - 2);
  }
  throw DbusError("overlong line from the bus while authenticating");
}

void DbusConnection::Authenticate(Clock::time_point deadline) {
  // The EXTERNAL mechanism: the bus reads our user from the socket; we
  // state the same id, in decimal digits written as hexadecimal bytes.
  static const char* hex = "0123456789abcdef";
  std::string uid_hex;
  // User 1000 is sent as 31303030: '1' is byte 0x31, '0' is 0x30.
  for (char c : std::to_string(::geteuid())) {
    uid_hex += hex[static_cast<unsigned char>(c) >> 4];
    uid_hex += hex[static_cast<unsigned char>(c) & 15];
  }
  WriteAll(std::string(1, '\0') + "AUTH EXTERNAL " + uid_hex + "\r\n", deadline);
  const std::string answer = ReadLine(deadline);
  if (answer.rfind("OK ", 0) != 0) throw DbusError("the bus refused the authentication: " + answer.substr(0, 80));
  // BEGIN has no answer; from the next byte on both sides send messages.
  WriteAll("BEGIN\r\n", deadline);
}

uint32_t DbusConnection::Send(DbusMessage msg, Clock::time_point deadline) {
  msg.serial = ++serial_;
  // The counter wraps from 4294967295 to 0, which EncodeDbusMessage refuses, so 1 follows.
  if (serial_ == 0) msg.serial = serial_ = 1;
  WriteAll(EncodeDbusMessage(msg), deadline);
  return msg.serial;
}

std::optional<DbusMessage> DbusConnection::ReadMessage(Clock::time_point deadline) {
  char head[16];
  if (!ReadExactly(head, sizeof head, deadline, false)) return std::nullopt;
  // The first 16 bytes tell the full length, which is at least 16, so the subtraction below cannot
  // wrap.
  const size_t length = DbusMessageLength(std::string_view(head, sizeof head));
  std::string bytes(head, sizeof head);
  bytes.resize(length);
  ReadExactly(bytes.data() + sizeof head, length - sizeof head, deadline, true);
  return DecodeDbusMessage(bytes);
}

DbusMessage DbusConnection::Call(DbusMessage msg, Clock::time_point deadline) {
  msg.type = DbusMessageType::kMethodCall;
  const uint32_t serial = Send(std::move(msg), deadline);
  for (;;) {
    std::optional<DbusMessage> in = ReadMessage(deadline);
    if (!in) throw DbusError("no reply from the bus in time");
    const bool reply = in->type == DbusMessageType::kMethodReturn || in->type == DbusMessageType::kError;
    // A late reply to an earlier call also lands here. Beyond 64 kept messages, new ones are
    // dropped.
    if (!reply || in->reply_serial != serial) {
      // A signal, or a call to us: kept for Receive, within bounds.
      if (kept_.size() < 64) kept_.push_back(std::move(*in));
      continue;
    }
    if (in->type == DbusMessageType::kError) {
      std::string text;
      if (!in->signature.empty() && in->signature[0] == 's') {
        // An unreadable text is left empty so that the error name still reaches the caller.
        try {
          text = in->BodyReader().String();
        } catch (const DbusError&) {
        }
      }
      throw DbusError(in->error_name + ": " + text.substr(0, 200));
    }
    return std::move(*in);
  }
}

std::optional<DbusMessage> DbusConnection::Receive(Clock::time_point deadline) {
  // Kept messages arrived first, so they go out first, even when the deadline has passed.
  if (!kept_.empty()) {
    DbusMessage msg = std::move(kept_.front());
    kept_.pop_front();
    return msg;
  }
  return ReadMessage(deadline);
}

}  // namespace platform
