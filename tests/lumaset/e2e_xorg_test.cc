// lumaset end to end on a real X server (Xorg with the dummy driver): saving,
// detecting, loading stored and virtual profiles, cycling, dry runs and hooks.
#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/version.h"
#include "tests/lumaset/cli_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xorg_server.h"

namespace lumaset_test {
namespace {

using testing_support::ReadLines;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::XorgServer;

// One X server with DUMMY0 (2048x1536) and DUMMY1 (1920x1080) right of it,
// and a lumaset world pointed at it.
class E2EXorg : public ::testing::Test {
 protected:
  // GTEST_SKIP returns from SetUp and the test body does not run, so in a skipped test server_
  // stays null. The server has to exist before the two lines after it, which both use it.
  void SetUp() override {
    if (!testing_support::XorgAvailable()) GTEST_SKIP() << "Xorg with the dummy driver is not installed";
    server_ = std::make_unique<XorgServer>();
    // Placing DUMMY1 right of DUMMY0 puts it at x = 2048, the width of DUMMY0. The tests rely on
    // this start layout: DUMMY0 at 2048x1536+0+0 and DUMMY1 at 1920x1080+2048+0.
    server_->ConnectRightOf(1, "1920x1080");
    world_.env["DISPLAY"] = server_->display();
  }

  // "WxH+X+Y" of a connected output in use, or "" when it is not in use.
  std::string Geometry(const std::string& output) const {
    // Queries the server afresh on each call, so the answer is the layout at that moment and not
    // what lumaset reports about itself. An output without a "connected" line gives "missing",
    // which keeps it apart from one that is connected but unused.
    auto r = server_->Xrandr({"-q"});
    // The space after the name keeps DUMMY1 from matching the line of DUMMY12. "primary" sits in a
    // non-capturing group, so m[1] is the geometry with or without it; when the optional geometry
    // is absent, m[1] is unmatched and its str() is empty.
    std::regex line("^" + output + " connected (?:primary )?([0-9]+x[0-9]+[+-][0-9]+[+-][0-9]+)?");
    std::smatch m;
    std::istringstream lines(r.output);
    for (std::string l; std::getline(lines, l);)
      if (std::regex_search(l, m, line)) return m[1].str();
    return "missing";
  }

  // A failed ASSERT leaves this helper but not the test that called it: the failure is recorded
  // and the test body runs on.
  void Move(const std::string& output, const std::string& where, const std::string& other) const {
    ASSERT_EQ(server_->Xrandr({"--output", output, where, other}).status, 0);
  }

  RunResult Lumaset(const std::vector<std::string>& args) const { return world_.Run(args); }

  // Held by pointer because the server is started in SetUp, after the check that Xorg is there.
  // Declared before world_, it is destroyed after it.
  std::unique_ptr<XorgServer> server_;
  LumasetWorld world_;
};

// The dummy outputs offer no EDID, so each line carries a placeholder that ends in the output's
// name. That keeps two outputs without an EDID distinguishable.
TEST_F(E2EXorg, FingerprintNamesEveryConnectedOutput) {
  RunResult r = Lumaset({"--fingerprint"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "DUMMY0 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY0\n"
            "DUMMY1 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY1\n");
}

TEST_F(E2EXorg, ChangeRestoresTheSavedLayoutAndThenHasNothingToDo) {
  RunResult saved = Lumaset({"--save", "side"});
  ASSERT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved current configuration as profile 'side'\n");

  // Below DUMMY0 means y = 1536, its height, and x = 0. The saved profile now differs from the
  // layout in use, so the following --change has something to restore.
  Move("DUMMY1", "--below", "DUMMY0");
  ASSERT_EQ(Geometry("DUMMY1"), "1920x1080+0+1536");

  RunResult changed = Lumaset({"--change"});
  EXPECT_EQ(changed.status, 0) << changed.err;
  // The profile is detected although DUMMY1 has moved: detection goes by the connected outputs,
  // not by their positions. "(current)" is missing here because this run still had to switch.
  EXPECT_EQ(changed.out, "side (detected)\n");
  EXPECT_EQ(Geometry("DUMMY0"), "2048x1536+0+0");
  EXPECT_EQ(Geometry("DUMMY1"), "1920x1080+2048+0");

  // With the layout already matching, the run still succeeds; the notice goes to stderr while the
  // profile line, now with "(current)", stays on stdout.
  RunResult again = Lumaset({"-c"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.out, "side (detected) (current)\n");
  EXPECT_EQ(again.err, "Config already loaded\n");
  EXPECT_EQ(Lumaset({"--current"}).out, "side\n");
}

// Neither profile is saved first, so lumaset has to work out the positions itself. The expected
// place of DUMMY1 is taken from the size DUMMY0 really got, which leaves the choice of mode open.
TEST_F(E2EXorg, VirtualStacksPlaceOutputsEdgeToEdge) {
  for (const char* profile : {"horizontal", "vertical"}) {
    SCOPED_TRACE(profile);
    RunResult r = Lumaset({"--load", profile});
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    const std::string first = Geometry("DUMMY0");
    const std::string second = Geometry("DUMMY1");
    // The match results point into the string they were made from, so first has to be a named
    // variable that outlives m. The pattern also demands that DUMMY0 sits at the origin.
    ASSERT_TRUE(std::regex_match(first, m, std::regex("([0-9]+)x([0-9]+)\\+0\\+0"))) << first;
    // For 2048x1536+0+0, w is "2048" and h is "1536": the horizontal stack then expects DUMMY1 to
    // end in +2048+0, the vertical one in +0+1536.
    const std::string w = m[1], h = m[2];
    if (std::string(profile) == "horizontal")
      EXPECT_TRUE(std::regex_match(second, std::regex("[0-9]+x[0-9]+\\+" + w + "\\+0"))) << second;
    else
      EXPECT_TRUE(std::regex_match(second, std::regex("[0-9]+x[0-9]+\\+0\\+" + h))) << second;
  }
}

// Both profiles are saved with the same outputs connected, so both are detected and the cycle has
// two stops.
TEST_F(E2EXorg, CycleMovesThroughTwoDetectedProfiles) {
  ASSERT_EQ(Lumaset({"--save", "right"}).status, 0);
  Move("DUMMY1", "--below", "DUMMY0");
  ASSERT_EQ(Lumaset({"--save", "below"}).status, 0);

  // The layout in use is "below", the one saved last, so the first step leads to "right", the
  // second back to "below" and the third to "right" again. The third step shows that the cycle
  // wraps around.
  const std::vector<std::string> expected = {"1920x1080+2048+0", "1920x1080+0+1536", "1920x1080+2048+0"};
  for (const auto& geometry : expected) {
    RunResult r = Lumaset({"--cycle"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Geometry("DUMMY1"), geometry) << r.out;
  }
}

TEST_F(E2EXorg, DryRunPrintsThePlannedRunsAndChangesNothing) {
  ASSERT_EQ(Lumaset({"--save", "right"}).status, 0);
  Move("DUMMY1", "--below", "DUMMY0");
  struct stat before {};
  stat((world_.UserFolder() + "/right/config").c_str(), &before);

  RunResult r = Lumaset({"--load", "right", "--dry-run"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The framebuffer is the bounding box of both outputs: 2048 + 1920 = 3968 wide and the larger
  // height, 1536, high. The blank before the newline belongs to the expected text.
  EXPECT_EQ(r.out,
            "xrandr --fb 3968x1536 --output DUMMY0 --crtc 0 --gamma 1.0:1.0:1.0 --mode 2048x1536 "
            "--pos 0x0 --primary --rate 60.00 --reflect normal --rotate normal --set non-desktop 0 "
            "--output DUMMY1 --crtc 1 --gamma 1.0:1.0:1.0 --mode 1920x1080 --pos 2048x0 --rate 59.96 "
            "--reflect normal --rotate normal --set non-desktop 0 \n");
  EXPECT_EQ(Geometry("DUMMY1"), "1920x1080+0+1536");
  struct stat after {};
  stat((world_.UserFolder() + "/right/config").c_str(), &after);
  // Nanoseconds are compared as well, since a rewrite of the config within the same second would
  // leave tv_sec unchanged.
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

TEST_F(E2EXorg, HooksRunAroundTheSwitchWithTheirVariables) {
  ASSERT_EQ(Lumaset({"--save", "right"}).status, 0);
  Move("DUMMY1", "--below", "DUMMY0");
  const std::string log = world_.Sub("hooks.log");
  // Each hook records its name, its variables and where DUMMY1 is right now.
  auto hook = [&](const std::string& path, const std::string& name) {
    // The variables stand in double quotes and are expanded when the hook runs, so the log shows
    // what lumaset handed over. sed takes the first word after "connected", which for DUMMY1 is
    // its geometry, as it is not the primary output. The query made inside the hook tells whether
    // it ran before or after the switch.
    WriteFile(path,
              "#!/bin/sh\n"
              "where=$(xrandr -q | sed -n 's/^DUMMY1 connected \\([^ ]*\\).*/\\1/p')\n"
              "echo \"" + name +
                  " [$LUMASET_CURRENT_PROFILE] [$LUMASET_PROFILE_FOLDER] [$LUMASET_MONITORS] $where\" >> '" +
                  log + "'\n",
              0755);
  };
  hook(world_.UserFolder() + "/predetect", "predetect");
  hook(world_.UserFolder() + "/preswitch", "preswitch");
  hook(world_.UserFolder() + "/right/postswitch", "postswitch");
  hook(world_.UserFolder() + "/postswitch.d/10-notify", "postswitch.d");

  RunResult r = Lumaset({"right"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string folder = world_.UserFolder() + "/right";
  // The order of the lines is the order of the runs, as each hook appends. predetect comes before
  // a profile is chosen, so its three variables are empty. The first two hooks still see DUMMY1
  // below, the last two see it on the right, and the profile's own postswitch precedes the user's
  // postswitch.d.
  EXPECT_EQ(ReadLines(log), (std::vector<std::string>{
                                "predetect [] [] [] 1920x1080+0+1536",
                                "preswitch [right] [" + folder + "] [DUMMY0:DUMMY1] 1920x1080+0+1536",
                                "postswitch [right] [" + folder + "] [DUMMY0:DUMMY1] 1920x1080+2048+0",
                                "postswitch.d [right] [" + folder + "] [DUMMY0:DUMMY1] 1920x1080+2048+0",
                            }));
}

// The dummy server gives each output a CRTC of its own: DUMMY12 uses CRTC 12,
// whose number has two digits.
TEST_F(E2EXorg, OutputOnACrtcAboveNineIsReadSavedAndLoaded) {
  // The mode has to be attached to DUMMY12 before the next call can select it.
  ASSERT_EQ(server_->Xrandr({"--addmode", "DUMMY12", "1280x1024"}).status, 0);
  ASSERT_EQ(server_->Xrandr({"--output", "DUMMY12", "--mode", "1280x1024", "--right-of", "DUMMY1"}).status, 0);
  // DUMMY12 starts where DUMMY1 ends: 2048 + 1920 = 3968.
  ASSERT_EQ(Geometry("DUMMY12"), "1280x1024+3968+0");

  RunResult fingerprint = Lumaset({"--fingerprint"});
  EXPECT_EQ(fingerprint.status, 0) << fingerprint.err;
  EXPECT_EQ(fingerprint.out,
            "DUMMY0 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY0\n"
            "DUMMY1 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY1\n"
            "DUMMY12 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY12\n");
  RunResult config = Lumaset({"--config"});
  EXPECT_EQ(config.status, 0) << config.err;
  // The newline after 12 is part of the search, so a CRTC number cut to its first digit would not
  // be found. The blank after "--crtc 12" in the dry run below does the same.
  EXPECT_NE(config.out.find("output DUMMY12\ncrtc 12\n"), std::string::npos) << config.out;

  ASSERT_EQ(Lumaset({"--save", "three"}).status, 0);
  EXPECT_NE(testing_support::ReadFile(world_.UserFolder() + "/three/config").find("output DUMMY12\ncrtc 12\n"),
            std::string::npos);
  // Moves DUMMY12 away from its saved place, so that the load has to bring it back to +3968+0 and
  // cannot pass by doing nothing.
  Move("DUMMY12", "--below", "DUMMY0");
  ASSERT_EQ(Geometry("DUMMY12"), "1280x1024+0+1536");

  RunResult dry = Lumaset({"--load", "three", "--dry-run"});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_NE(dry.out.find("--output DUMMY12 --crtc 12 "), std::string::npos) << dry.out;
  RunResult loaded = Lumaset({"--load", "three"});
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(Geometry("DUMMY12"), "1280x1024+3968+0");
  EXPECT_EQ(Lumaset({"--current"}).out, "three\n");
}

TEST_F(E2EXorg, RelaymonStartedAsLumasetIsTheFrontEnd) {
  TempDir links;
  // The link's name is what the test turns on: the relaymon binary, started through a path that
  // ends in "lumaset", has to answer as lumaset. The version line shows the chosen role, the
  // fingerprint that it reaches the X server through the environment passed in.
  const std::string link = links.Sub("lumaset");
  ASSERT_EQ(symlink((std::string(RELAYMON_BIN_DIR) + "/relaymon").c_str(), link.c_str()), 0);
  RunResult version = RunProgram(link, {"--version"}, world_.env);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "lumaset " + std::string(platform::LUMASET_VERSION) + "\n");
  RunResult fingerprint = RunProgram(link, {"--fingerprint"}, world_.env);
  EXPECT_EQ(fingerprint.status, 0) << fingerprint.err;
  EXPECT_EQ(fingerprint.out,
            "DUMMY0 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY0\n"
            "DUMMY1 --CONNECTED-BUT-EDID-UNAVAILABLE--DUMMY1\n");
}

}  // namespace
}  // namespace lumaset_test
