/*
 * Turns a notification into a D-Bus method call, and replies and signals back into ids, action
 * keys and close reasons. NotifyCall and ReadNotificationSignal only translate between structs and
 * marshalled messages; the client's methods add the bus traffic around them. The calls built here
 * leave the serial at 0, which the encoder does not accept, so one has to be set before they are
 * encoded.
 */
#include "platform/desktop_notifications.h"

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

DbusMessage BusCall(const char* member) {
  DbusMessage m;
  m.destination = "org.freedesktop.DBus";
  m.path = "/org/freedesktop/DBus";
  m.interface = "org.freedesktop.DBus";
  m.member = member;
  return m;
}

}  // namespace

const char* CloseReasonName(uint32_t reason) {
  switch (reason) {
    case 1: return "expired";
    case 2: return "dismissed";
    case 3: return "closed";
    default: return "undefined";
  }
}

DbusMessage NotifyCall(const DesktopNotification& n) {
  DbusMessage m;
  m.destination = kService;
  m.path = kPath;
  m.interface = kInterface;
  m.member = "Notify";
  // The writes below must match this string value for value, in order, because the reader of the
  // body finds each value by it.
  m.signature = "susssasa{sv}i";
  DbusWriter w;
  w.String(n.app_name);
  w.Uint32(0);   // a new notification, replacing none
  w.String("");  // no icon
  w.String(n.summary);
  w.String(n.body);
  // Strings align to 4. Each action adds two elements, so two actions make an array of four
  // strings, and none makes an array of length 0.
  const auto actions = w.BeginArray(4);
  for (const auto& [key, label] : n.actions) {
    w.String(key);
    w.String(label);
  }
  w.EndArray(actions);
  // Dictionary entries align to 8, even when the array's length ends on a multiple of 4 only.
  const auto hints = w.BeginArray(8);
  w.BeginStruct();
  w.String("urgency");
  w.VariantByte(static_cast<uint8_t>(n.urgency));
  w.EndArray(hints);
  w.Int32(n.expire_timeout_ms);
  m.body = w.Take();
  return m;
}

std::optional<NotificationSignal> ReadNotificationSignal(const DbusMessage& msg) {
  if (msg.type != DbusMessageType::kSignal || msg.interface != kInterface || msg.path != kPath) return std::nullopt;
  // A body too short for its signature makes the reader throw; that counts as no signal, so
  // NextSignal goes on to the next message.
  try {
    DbusReader r = msg.BodyReader();
    NotificationSignal s;
    if (msg.member == "ActionInvoked" && msg.signature == "us") {
      s.id = r.Uint32();
      s.action = r.String();
      return s;
    }
    if (msg.member == "NotificationClosed" && msg.signature == "uu") {
      s.id = r.Uint32();
      s.reason = r.Uint32();
      return s;
    }
  } catch (const DbusError&) {
  }
  return std::nullopt;
}

void NotificationsClient::Subscribe(DbusConnection::Clock::time_point deadline) {
  for (const char* member : {"ActionInvoked", "NotificationClosed"}) {
    DbusMessage m = BusCall("AddMatch");
    m.signature = "s";
    DbusWriter w;
    w.String(std::string("type='signal',interface='") + kInterface + "',path='" + kPath + "',member='" + member + "'");
    m.body = w.Take();
    bus_.Call(std::move(m), deadline);
  }
}

std::optional<uint32_t> NotificationsClient::Notify(const DesktopNotification& n,
                                                    DbusConnection::Clock::time_point deadline) {
  DbusMessage reply;
  try {
    reply = bus_.Call(NotifyCall(n), deadline);
  } catch (const DbusError& e) {
    // No server has the name, and none could be started for it.
    const std::string what = e.what();
    // rfind with position 0 can match only at the start, so this tests for a prefix: the error's
    // text has to begin with the D-Bus error name.
    if (what.rfind(kDbusServiceUnknown, 0) == 0 || what.rfind("org.freedesktop.DBus.Error.Spawn.", 0) == 0 ||
        what.rfind("org.freedesktop.DBus.Error.NameHasNoOwner", 0) == 0)
      return std::nullopt;
    throw;
  }
  if (reply.signature != "u") throw DbusError("Notify answered with signature " + reply.signature);
  return reply.BodyReader().Uint32();
}

std::optional<NotificationSignal> NotificationsClient::NextSignal(DbusConnection::Clock::time_point deadline) {
  // The deadline is a point in time, so messages passed over do not lengthen the wait.
  while (std::optional<DbusMessage> msg = bus_.Receive(deadline))
    if (auto s = ReadNotificationSignal(*msg)) return s;
  return std::nullopt;
}

}  // namespace platform
