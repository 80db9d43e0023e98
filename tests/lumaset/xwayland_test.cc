// XWayland: recognised from its output names and the session's variables;
// lumaset then saves and applies nothing and says why, while the
// fingerprint, the configuration and the listing still work. The layout is
// a capture of XWayland's verbose query, printed by a stand-in xrandr.
#include "lumaset/xwayland.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/lumaset/cli_harness.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

TEST(Xwayland, IsRecognisedByItsOutputNamesOrAWaylandSession) {
  const SessionKind x11{};
  const SessionKind wayland{"wayland-0", std::nullopt};
  const SessionKind wayland_type{std::nullopt, "wayland"};
  struct Case {
    std::vector<std::string> names;
    SessionKind session;
    bool xwayland;
  };
  const std::vector<Case> cases = {
      {{"XWAYLAND0"}, x11, true},
      {{"XWAYLAND0", "XWAYLAND12"}, x11, true},
      {{"XWAYLAND0", "DP-1"}, x11, false},
      {{"XWAYLAND0", "DP-1"}, wayland, true},
      {{"XWAYLAND"}, x11, false},
      {{"XWAYLAND0a"}, x11, false},
      {{"DP-1", "eDP-1"}, wayland, false},  // a nested X server of its own
      {{"DP-1"}, wayland_type, false},
      {{"XWAYLANDX"}, wayland_type, true},
      {{}, wayland, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.names));
    EXPECT_EQ(is_xwayland(c.names, c.session), c.xwayland);
  }
}

class XwaylandFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(world_.Sub("bin/xrandr"),
              "#!/bin/sh\n"
              "case \"$1\" in\n"
              "  -v) echo 'xrandr program version       1.5.0' ;;\n"
              "  -q) cat '" +
                  std::string(RELAYMON_TEST_FIXTURES) +
                  "/xrandr/xwayland/two-outputs.txt' ;;\n"
                  "  *) echo \"$*\" >> '" +
                  world_.Sub("runs") +
                  "' ;;\n"
                  "esac\n",
              0755);
    world_.env["PATH"] = world_.Sub("bin") + ":" + world_.env["PATH"];
    // No server answers there: the layout comes from the stand-in xrandr.
    world_.env["DISPLAY"] = ":99";
  }
  lumaset_test::LumasetWorld world_;
};

TEST_F(XwaylandFrontEnd, SavesAndAppliesNothingButPrintsAndLists) {
  world_.WriteProfile("desk", "output XWAYLAND0\nmode 2560x1440\npos 0x0\n", "XWAYLAND0 *\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    bool refused;
  };
  const std::vector<Case> cases = {
      {{"--save", "mine"}, 1, true}, {{"--change"}, 1, true},
      {{"--cycle"}, 1, true},        {{"--load", "desk"}, 1, true},
      {{"horizontal"}, 1, true},     {{"-c", "--dry-run"}, 1, true},
      {{"--fingerprint"}, 0, false}, {{"--config"}, 0, false},
      {{"--list"}, 0, false},        {{}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto r = world_.Run(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    // One line: the refusal and where it was raised.
    const bool refused = r.err.rfind(XWAYLAND_REFUSAL, 0) == 0 && r.err.find('\n') == r.err.size() - 1;
    EXPECT_EQ(refused, c.refused) << r.err;
  }
  EXPECT_EQ(world_.Run({"--fingerprint"}).out,
            "XWAYLAND0 --CONNECTED-BUT-EDID-UNAVAILABLE--XWAYLAND0\n"
            "XWAYLAND1 --CONNECTED-BUT-EDID-UNAVAILABLE--XWAYLAND1\n");
  EXPECT_EQ(world_.Run({"--list"}).out, "desk\n");
  EXPECT_EQ(ReadFile(world_.Sub("runs")), "") << "no xrandr run changed the layout";
  EXPECT_FALSE(std::filesystem::exists(world_.UserFolder() + "/mine"));
}

}  // namespace
}  // namespace lumaset
