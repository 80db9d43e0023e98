// The notifications client against a real session bus (dbus-daemon) and a
// real notification server (dunst on an Xorg of the test's own): a shown
// notification is in the server's record with its texts, an action chosen
// through the server's own interface and a dismissal come back as the
// signals of that notification, and a bus without a server says so.
#include <chrono>

#include <gtest/gtest.h>

#include "platform/dbus_connection.h"
#include "platform/desktop_notifications.h"
#include "tests/support/session_bus.h"
#include "tests/support/xorg_server.h"

namespace {

using Clock = platform::DbusConnection::Clock;
using testing_support::SessionBus;

Clock::time_point Soon() { return Clock::now() + std::chrono::seconds(10); }

platform::DesktopNotification Washing() {
  platform::DesktopNotification n;
  n.app_name = "relaymon";
  n.summary = "Washing machine";
  n.body = "Done. <b>$(touch /tmp/never)</b> `id`";
  n.actions = {{"ok", "OK"}, {"remind", "Remind me"}};
  return n;
}

TEST(E2EDesktopNotifications, ShownActedOnAndDismissedThroughTheRealServer) {
  if (!testing_support::SessionBusAvailable(true)) GTEST_SKIP() << "dbus-daemon or dunst is not installed";
  if (!testing_support::XorgAvailable()) GTEST_SKIP() << "no Xorg with the dummy driver";
  testing_support::XorgServer xorg;
  SessionBus bus;
  bus.StartDunst(xorg.display(), "Remind me");

  platform::DbusConnection connection = platform::DbusConnection::Open(bus.address(), Soon());
  EXPECT_EQ(connection.unique_name().rfind(":1.", 0), 0u);
  platform::NotificationsClient client(connection);
  client.Subscribe(Soon());
  std::optional<uint32_t> id = client.Notify(Washing(), Soon());
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(bus.DunstCount("displayed"), 1);

  // The server's context menu chooses "Remind me".
  ASSERT_EQ(bus.RunAsUser({"/usr/bin/dunstctl", "action", "0"}).second, 0);
  std::optional<platform::NotificationSignal> s = client.NextSignal(Soon());
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->id, *id);
  EXPECT_EQ(s->action, "remind");

  ASSERT_EQ(bus.RunAsUser({"/usr/bin/dunstctl", "close"}).second, 0);
  do {
    s = client.NextSignal(Soon());
    ASSERT_TRUE(s.has_value());
  } while (!s->reason);
  EXPECT_EQ(s->id, *id);
  EXPECT_STREQ(platform::CloseReasonName(*s->reason), "dismissed");

  // The server's record holds the texts exactly as sent.
  const std::string history = bus.RunAsUser({"/usr/bin/dunstctl", "history"}).first;
  EXPECT_NE(history.find("Washing machine"), std::string::npos) << history;
  EXPECT_NE(history.find("$(touch /tmp/never)"), std::string::npos) << history;
}

TEST(E2EDesktopNotifications, ABusWithoutServerAndAnAddressWithoutBus) {
  if (!testing_support::SessionBusAvailable(false)) GTEST_SKIP() << "dbus-daemon is not installed";
  SessionBus bus;
  platform::DbusConnection connection = platform::DbusConnection::Open(bus.address(), Soon());
  platform::NotificationsClient client(connection);
  client.Subscribe(Soon());
  EXPECT_EQ(client.Notify(Washing(), Soon()), std::nullopt);
  // Nothing arrives; the wait ends at its deadline.
  const auto start = Clock::now();
  EXPECT_EQ(client.NextSignal(Clock::now() + std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(190));

  EXPECT_THROW(platform::DbusConnection::Open("unix:path=" + bus.runtime_dir() + "/none", Soon()), platform::DbusError);
  EXPECT_THROW(platform::DbusConnection::Open("tcp:host=127.0.0.1,port=1", Soon()), platform::DbusError);
}

}  // namespace
