// Whose X server serves a display: the socket file's owner (never through a
// link), else the user the kernel records for the display's listening
// sockets; real sockets made by processes of other users.
#include "lumaset/x_server_owner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#include "tests/support/unix_listener.h"

namespace lumaset {
namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::UnixListener;
using testing_support::WriteFile;

TEST(X11SocketPath, OnlyALocalDisplayNumberNamesASocket) {
  struct Case {
    const char* display;
    std::optional<std::string> path;
  };
  const std::vector<Case> cases = {
      {":0", "/r/X0"},      {":12", "/r/X12"},     {":007", "/r/X7"},        {":", std::nullopt},
      {"", std::nullopt},   {"host:0", std::nullopt}, {":0/../../etc", std::nullopt}, {":1a", std::nullopt},
      {":-1", std::nullopt}, {":123456789", "/r/X123456789"}, {":1234567890", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(x11_socket_path("/r", c.display), c.path);
  }
}

// A folder of X sockets as /tmp/.X11-unix is: anyone may make a name in it.
class XServerOwner : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make sockets of other users";
    ASSERT_EQ(chmod(sockets_.path().c_str(), 01777), 0);
    ASSERT_EQ(chmod(elsewhere_.path().c_str(), 01777), 0);
  }

  std::string Socket(int number) const { return sockets_.Sub("X" + std::to_string(number)); }
  std::optional<uid_t> FileOwner(int number) const {
    return x11_socket_file_owner(sockets_.path(), ":" + std::to_string(number));
  }
  std::optional<uid_t> ListenerOwner(int number) const {
    return x11_listener_owner(sockets_.path(), ":" + std::to_string(number));
  }
  std::optional<uid_t> Owner(int number) const { return x_server_owner(sockets_.path(), ":" + std::to_string(number)); }

  TempDir sockets_;
  TempDir elsewhere_;
};

TEST_F(XServerOwner, OnlyASocketFileDecidesAndNoLinkIsFollowed) {
  UnixListener socket(1003, Socket(7));
  UnixListener other(1003, elsewhere_.Sub("X8"));
  fs::create_symlink(elsewhere_.Sub("X8"), Socket(8));
  WriteFile(Socket(9), "");
  ASSERT_EQ(chown(Socket(9).c_str(), 1003, 1003), 0);
  fs::create_directory(Socket(10));
  ASSERT_EQ(mkfifo(Socket(11).c_str(), 0600), 0);
  ASSERT_EQ(chown(Socket(11).c_str(), 1003, 1003), 0);

  EXPECT_EQ(FileOwner(7), 1003u) << "a socket";
  EXPECT_EQ(FileOwner(8), std::nullopt) << "a link to a socket";
  EXPECT_EQ(FileOwner(9), std::nullopt) << "a regular file";
  EXPECT_EQ(FileOwner(10), std::nullopt) << "a folder";
  EXPECT_EQ(FileOwner(11), std::nullopt) << "a FIFO";
  EXPECT_EQ(FileOwner(12), std::nullopt) << "nothing";
}

TEST_F(XServerOwner, ListenersOfTheDisplayDecideWhenTheyAreOneUsers) {
  // An abstract name only, as a server whose socket file was removed.
  UnixListener abstract(1003, "@" + Socket(20));
  // A path listener whose file is gone still carries its name.
  UnixListener path(1004, Socket(21));
  fs::remove(Socket(21));
  // Two users listen on the names of one display.
  UnixListener first(1003, "@" + Socket(22));
  UnixListener second(1004, Socket(22));
  // A longer name that starts like the display's is another display's.
  UnixListener longer(1004, "@" + Socket(230));
  UnixListener right(1003, "@" + Socket(23));

  EXPECT_EQ(ListenerOwner(20), 1003u);
  EXPECT_EQ(ListenerOwner(21), 1004u);
  EXPECT_EQ(ListenerOwner(22), std::nullopt);
  EXPECT_EQ(ListenerOwner(23), 1003u);
  EXPECT_EQ(ListenerOwner(24), std::nullopt) << "no listener";

  // The socket file comes first; a link in its place leaves it to the
  // listeners.
  UnixListener file(1005, Socket(25));
  UnixListener rival(1006, "@" + Socket(25));
  EXPECT_EQ(Owner(25), 1005u);
  UnixListener linked_target(1005, elsewhere_.Sub("X26"));
  fs::create_symlink(elsewhere_.Sub("X26"), Socket(26));
  UnixListener server(1006, "@" + Socket(26));
  EXPECT_EQ(Owner(26), 1006u);
}

}  // namespace
}  // namespace lumaset
