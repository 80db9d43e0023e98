// The context read from environment entries: which variable lands where,
// unset apart from empty, the first of two entries of one name, and the
// entries kept whole for the hook scripts.
#include "lumaset/context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumaset {
namespace {

TEST(ContextFromEnvironment, ReadsEachVariableOnceIntoItsPlace) {
  const std::vector<std::string> entries = {
      "HOME=/home/u",
      "XDG_CONFIG_DIRS=/etc/a:/etc/b",
      "XDG_CONFIG_HOME=",
      "WAYLAND_DISPLAY=wayland-0",
      "XDG_SESSION_TYPE=x11",
      "DISPLAY=:1",
      "PATH=/usr/bin:/bin",
      "XDG_RUNTIME_DIR=/run/user/1000",
      "LUMASET_LID_STATE_GLOB=/tmp/lid/*/state",
      "LUMASET_PROC_ROOT=/tmp/proc",
      "LUMASET_SESSIONS_ROOT=/tmp/sessions",
      "LUMASET_X11_SOCKETS_ROOT=/tmp/sockets",
      "LUMASET_BATCH_TIMEOUT=5",
      "LUMASET_BATCH_PID=42",
      "DISPLAY=:2",  // a second entry of a name: the first counts
      "NOT_A_VARIABLE",
      "OTHER=x=y",
  };
  const Context context = context_from_environment(entries);
  EXPECT_EQ(context.store.home, "/home/u");
  EXPECT_EQ(context.store.xdg_config_dirs, "/etc/a:/etc/b");
  EXPECT_EQ(context.store.xdg_config_home, "") << "set but empty is not unset";
  EXPECT_EQ(context.session.wayland_display, "wayland-0");
  EXPECT_EQ(context.session.xdg_session_type, "x11");
  EXPECT_EQ(context.display, ":1");
  EXPECT_EQ(context.path, "/usr/bin:/bin");
  EXPECT_EQ(context.runtime_dir, "/run/user/1000");
  EXPECT_EQ(context.lid_state_glob, "/tmp/lid/*/state");
  EXPECT_EQ(context.proc_root, "/tmp/proc");
  EXPECT_EQ(context.sessions_root, "/tmp/sessions");
  EXPECT_EQ(context.x11_sockets_root, "/tmp/sockets");
  EXPECT_EQ(context.batch_timeout, "5");
  EXPECT_EQ(context.batch_pid, "42");
  EXPECT_EQ(context.environment, entries);
  EXPECT_EQ(context.runner, nullptr);
  EXPECT_FALSE(context.known_xrandr_version.has_value());

  const Context bare = context_from_environment({});
  EXPECT_FALSE(bare.store.home.has_value());
  EXPECT_FALSE(bare.display.has_value());
  EXPECT_FALSE(bare.batch_pid.has_value());
  EXPECT_FALSE(bare.session.wayland());
}

}  // namespace
}  // namespace lumaset
