// The watch lock: named after the display's server, held while its holder
// lives, and never taken as held from a file that is not the user's.
#include "lumaset/watch_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

using testing_support::TempDir;

// Checks the lock's file name and then its life across processes. A forked child takes the lock
// and reports through a pipe, the parent sees it as held, kills the child and finds it free again.
// After that the parent takes the lock itself to test its release and names that are no regular
// file.
TEST(WatchLock, PathNamesTheServerOfTheDisplay) {
  EXPECT_EQ(watch_lock_path("/run/user/1000", ":0"), "/run/user/1000/lumaset-watch:0.lock");
  // The screen number after the dot is dropped, so the screens of one server share a lock.
  EXPECT_EQ(watch_lock_path("/run/user/1000", ":0.1"), "/run/user/1000/lumaset-watch:0.lock");
  // Slashes in a display name become underscores, which keeps the lock a single file in the
  // folder.
  EXPECT_EQ(watch_lock_path("/r", "/tmp/launch-x/org.x:0"), "/r/lumaset-watch_tmp_launch-x_org.x:0.lock");
  EXPECT_EQ(session_runtime_folder({{"XDG_RUNTIME_DIR", "/run/me"}}, 1000), "/run/me");
  EXPECT_EQ(session_runtime_folder({{"XDG_RUNTIME_DIR", ""}}, 1000), "/run/user/1000");
  EXPECT_EQ(session_runtime_folder({}, 1001), "/run/user/1001");
}

TEST(WatchLock, IsHeldWhileItsHolderLivesAndFreeAfterItWasKilled) {
  TempDir dir;
  const std::string path = dir.Sub("lumaset-watch:5.lock");
  EXPECT_FALSE(watch_lock_held(path, getuid())) << "no file";

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    auto lock = WatchLock::acquire(path);
    char c = lock ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    // Keeps the child, and with it the lock, alive until the signal arrives.
    pause();
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has tried to take the lock; checking earlier would race with it.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_TRUE(watch_lock_held(path, getuid()));
  EXPECT_FALSE(WatchLock::acquire(path).has_value()) << "a second watcher";
  EXPECT_FALSE(watch_lock_held(path, getuid() + 1)) << "a file of another user";

  kill(holder, SIGKILL);
  // Waits until the child is really gone, as kill() returns before that.
  waitpid(holder, nullptr, 0);
  EXPECT_FALSE(watch_lock_held(path, getuid()));
  {
    auto again = WatchLock::acquire(path);
    EXPECT_TRUE(again.has_value());
  }
  EXPECT_FALSE(watch_lock_held(path, getuid())) << "released with the lock";

  // What the session's folder holds under that name counts only as a file.
  const std::string link = dir.Sub("lumaset-watch:6.lock");
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  // The link's target is truly locked now, so a false answer can only come from the link itself.
  auto held = WatchLock::acquire(path);
  EXPECT_FALSE(watch_lock_held(link, getuid()));
  const std::string fifo = dir.Sub("lumaset-watch:7.lock");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(watch_lock_held(fifo, getuid()));
  close(ready[0]);
  close(ready[1]);
}

}  // namespace
}  // namespace lumaset
