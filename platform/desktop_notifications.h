// The freedesktop notification interface as a client uses it over one bus
// connection: org.freedesktop.Notifications.Notify (signature
// susssasa{sv}i: application name, id to replace, icon, summary, body,
// actions as key/label pairs, hints with the urgency as a byte, expiry in
// milliseconds; -1 leaves it to the server), and the two signals that tell
// what became of a notification: ActionInvoked (id, action key) and
// NotificationClosed (id, reason).
//
// The texts travel as D-Bus strings: nothing of them is ever interpreted
// by a shell or put on a command line. (Servers may read the body as a
// small markup; that is the server's display, not a command.)
//
// Not thread-safe: one thread uses a client and its connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dbus_connection.h"

namespace platform {

enum class NotificationUrgency : uint8_t { kLow = 0, kNormal = 1, kCritical = 2 };

struct DesktopNotification {
  std::string app_name;
  std::string summary;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  NotificationUrgency urgency = NotificationUrgency::kNormal;
  int32_t expire_timeout_ms = -1;
};

// What became of a notification.
struct NotificationSignal {
  uint32_t id = 0;
  std::optional<std::string> action;  // ActionInvoked: the key
  std::optional<uint32_t> reason;     // NotificationClosed: the reason code
};

// The reason code's name: "expired" (1), "dismissed" (2), "closed" (3,
// closed by a call), "undefined" (4 and every other code).
const char* CloseReasonName(uint32_t reason);

// The Notify method call for `n` (without serial). Exposed for tests.
DbusMessage NotifyCall(const DesktopNotification& n);

// The notification signal `msg` carries, if it is ActionInvoked or
// NotificationClosed on /org/freedesktop/Notifications with the right
// arguments. Exposed for tests.
std::optional<NotificationSignal> ReadNotificationSignal(const DbusMessage& msg);

class NotificationsClient {
 public:
  explicit NotificationsClient(DbusConnection& bus) : bus_(bus) {}

  // Asks the bus for the interface's two signals (AddMatch), before any
  // Notify, so that none is missed. Throws DbusError.
  void Subscribe(DbusConnection::Clock::time_point deadline);

  // Shows `n`; the server's id of it. Nothing when no notification server
  // is on the bus and none can be started (the bus's ServiceUnknown,
  // NameHasNoOwner or a Spawn error). Throws DbusError otherwise.
  std::optional<uint32_t> Notify(const DesktopNotification& n, DbusConnection::Clock::time_point deadline);

  // The next ActionInvoked or NotificationClosed (of any notification),
  // or nothing at the deadline; other messages are passed over.
  std::optional<NotificationSignal> NextSignal(DbusConnection::Clock::time_point deadline);

 private:
  DbusConnection& bus_;
};

}  // namespace platform
