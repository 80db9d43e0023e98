// The desktop session finder over a recorded process table and login
// session folder: which users have a graphical session and which bus each
// one's notifications go to.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/desktop_sessions.h"
#include "platform/process_environ.h"
#include "tests/support/proc_tree.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::DesktopBus;

std::string Environ(const std::vector<std::string>& pieces) {
  std::string bytes;
  for (const auto& p : pieces) bytes += p + std::string(1, '\0');
  return bytes;
}

// A listening unix socket at `path`, owned by `uid`.
int SocketAt(const std::string& path, uid_t uid) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa{};
  sa.sun_family = AF_UNIX;
  path.copy(sa.sun_path, sizeof sa.sun_path - 1);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  EXPECT_EQ(chown(path.c_str(), uid, 0), 0);
  return fd;
}

class DesktopSessionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "the recorded files must belong to other users";
    places.proc_root = proc.path();
    places.sessions_root = sessions.path();
    places.runtime_root = runtime.path();
  }
  void Session(const std::string& id, const std::string& text) { testing_support::WriteFile(sessions.Sub(id), text); }

  testing_support::ProcTree proc;
  testing_support::TempDir sessions, runtime;
  platform::DesktopPlaces places;
};

TEST_F(DesktopSessionsTest, BusesOfTheUsersWithAGraphicalSession) {
  // 1001: an X session whose processes name two buses (two logins).
  proc.OwnedFile("10", "environ", Environ({"DISPLAY=:0.0", "DBUS_SESSION_BUS_ADDRESS=unix:path=/a"}), 1001);
  proc.OwnedFile("11", "environ", Environ({"DISPLAY=:1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/b"}), 1001);
  proc.OwnedFile("12", "environ", Environ({"DISPLAY=:1", "DBUS_SESSION_BUS_ADDRESS=unix:path=/b"}), 1001);
  // 1002: Wayland only, no address: its runtime folder's bus.
  const std::string run1002 = runtime.Sub("r1002");
  testing_support::WriteFile(run1002 + "/x", "");
  const int bus1002 = SocketAt(run1002 + "/bus", 1002);
  proc.OwnedFile("20", "environ", Environ({"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=" + run1002}), 1002);
  // 1003: a logind session of type x11 and no process: <runtime root>/1003/bus.
  testing_support::WriteFile(runtime.Sub("1003/x"), "");
  const int bus1003 = SocketAt(runtime.Sub("1003/bus"), 1003);
  Session("c3", "UID=1003\nTYPE=x11\nSTATE=active\nDISPLAY=:5\n");
  // 1004: a graphical login session, but its bus socket belongs to another user.
  testing_support::WriteFile(runtime.Sub("1004/x"), "");
  const int bus1004 = SocketAt(runtime.Sub("1004/bus"), 1003);
  Session("c4", "UID=1004\nTYPE=wayland\nSTATE=online\n");
  // Not counted: a closing session, a text login, root, the overflow user,
  // a remote display, a process without a display.
  Session("c5", "UID=1005\nTYPE=x11\nSTATE=closing\n");
  Session("c6", "UID=1006\nTYPE=tty\nSTATE=active\n");
  Session("c7", "UID=0\nTYPE=x11\nSTATE=active\n");
  proc.OwnedFile("30", "environ", Environ({"DISPLAY=:0", "DBUS_SESSION_BUS_ADDRESS=unix:path=/root"}), 0);
  proc.OwnedFile("31", "environ", Environ({"DISPLAY=:0", "DBUS_SESSION_BUS_ADDRESS=unix:path=/n"}), 65534);
  proc.OwnedFile("32", "environ", Environ({"DISPLAY=host:0", "DBUS_SESSION_BUS_ADDRESS=unix:path=/r"}), 1007);
  proc.OwnedFile("33", "environ", Environ({"DBUS_SESSION_BUS_ADDRESS=unix:path=/t"}), 1008);

  const std::vector<DesktopBus> buses = platform::GraphicalSessionBuses(places);
  std::vector<std::pair<uid_t, std::string>> got;
  for (const auto& b : buses) got.emplace_back(b.uid, b.address);
  EXPECT_EQ(got, (std::vector<std::pair<uid_t, std::string>>{
                     {1001, "unix:path=/a"},
                     {1001, "unix:path=/b"},
                     {1002, "unix:path=" + run1002 + "/bus"},
                     {1003, "unix:path=" + runtime.Sub("1003/bus")},
                     {1004, ""},
                 }));
  EXPECT_EQ(buses[2].runtime_dir, run1002);
  EXPECT_EQ(buses[3].runtime_dir, runtime.Sub("1003"));
  close(bus1002);
  close(bus1003);
  close(bus1004);
}

TEST_F(DesktopSessionsTest, AnOversizedEnvironmentIsNamedAndLeftOut) {
  proc.OwnedFile("40", "environ", Environ({"DISPLAY=:0", std::string(platform::MAX_ENVIRON_BYTES, 'x')}), 1001);
  std::vector<std::string> named;
  EXPECT_TRUE(platform::GraphicalSessionBuses(places, [&](const std::string& pid) { named.push_back(pid); }).empty());
  EXPECT_EQ(named, (std::vector<std::string>{"40"}));
  places.proc_root = proc.path() + "/missing";
  EXPECT_TRUE(platform::GraphicalSessionBuses(places).empty());
}

}  // namespace
