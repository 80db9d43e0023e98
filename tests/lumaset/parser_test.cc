// The parser of xrandr's verbose query: real captures, one small chunk per
// branch of the grammar, the failure texts, the closed-lid rule, and the
// real xrandr against a real X server with the dummy driver.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "lumaset/lumaset_exception.h"
#include "lumaset/xrandr_parser.h"
#include "lumaset/xrandr_version.h"
#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

// POSIX has programs declare this variable themselves. Launch hands it to posix_spawnp so that the
// server gets this process's environment.
extern char** environ;

namespace lumaset {
namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// A lid pattern meant to match no file, so that the lid state of the machine running the tests
// cannot clear an EDID in tests about something else.
const char* kNoLid = "/nonexistent-lid-folder/*/state";

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/xrandr/" + name);
}

// The hex digits are split over two lines of 32, each behind two tabs, so the parser has to strip
// the indentation and join them. kEdid below is the expected result of 64 digits.
const std::string kEdidLines =
    "\tEDID: \n"
    "\t\t00ffffffffffff004c2d200d47515a5a\n"
    "\t\t321c0103803c22782a1375a757529c27\n";
const std::string kEdid = "00ffffffffffff004c2d200d47515a5a321c0103803c22782a1375a757529c27";

// A mode takes three lines. The expected width comes from the h line, the height from the v line,
// and the rate from the clock of the v line without its unit: 60.00, not the 67.50 of the h line.
const std::string kCurrentMode =
    "  1920x1080 (0x47) 148.500MHz +HSync +VSync *current +preferred\n"
    "        h: width  1920 start 2008 end 2052 total 2200 skew    0 clock  67.50KHz\n"
    "        v: height 1080 start 1084 end 1089 total 1125           clock  60.00Hz\n";
// Carries neither *current nor +preferred, so it must be listed without the preferred mark and
// must not set the output's rate.
const std::string kOtherMode =
    "  1280x720 (0x48) 74.250MHz +HSync +VSync\n"
    "        h: width  1280 start 1390 end 1430 total 1650 skew    0 clock  45.00KHz\n"
    "        v: height  720 start  725 end  730 total  750           clock  60.00Hz\n";

// The identity matrix stands for no transformation: the worked example contains it and expects no
// transform option.
const std::string kIdentity =
    "\tTransform:  1.000000 0.000000 0.000000\n"
    "\t            0.000000 1.000000 0.000000\n"
    "\t            0.000000 0.000000 1.000000\n"
    "\t           filter: \n";

// The example chunk of a monitor in use, as xrandr prints it.
std::string WorkedExample() {
  return "HDMI-1 connected primary 1920x1080+0+0 (0x47) normal (normal left inverted right x axis y axis) "
         "527mm x 296mm\n"
         "\tIdentifier: 0x42\n"
         "\tTimestamp:  123456\n"
         "\tSubpixel:   unknown\n"
         "\tGamma:      1.0:1.0:1.0\n"
         "\tBrightness: 1.0\n"
         "\tClones:    \n"
         "\tCRTC:       0\n"
         "\tCRTCs:      0 1 2\n" +
         kIdentity + kEdidLines +
         "\tmax bpc: 12 \n"
         "\t\trange: (8, 12)\n"
         "\tlink-status: Good \n"
         "\t\tsupported: Good, Bad\n"
         "\tnon-desktop: 0 \n"
         "\t\trange: (0, 1)\n" +
         kCurrentMode + kOtherMode;
}

// A chunk with the given header line and property lines, and no modes.
std::string Chunk(const std::string& header, const std::string& props = "\tIdentifier: 0x42\n\tCRTC:       1\n") {
  // The default properties put the output on CRTC 1, which is why many cases expect crtc 1 without
  // showing a CRTC line. A case that passes its own properties replaces them and gets a crtc
  // option only if it includes that line.
  return header + "\n" + props;
}

// Walks one full chunk through the parser and checks all four results: the name, the EDID, the
// options and the modes, with no warning written.
TEST(XrandrParserChunk, WorkedExample) {
  std::ostringstream warnings;
  auto [output, modes] = from_xrandr_output(WorkedExample(), warnings);
  EXPECT_EQ(output.output, "HDMI-1");
  EXPECT_EQ(output.edid, kEdid);
  // Property names are lowered into option names, so "max bpc" becomes x-prop-max_bpc and
  // "non-desktop" becomes x-prop-non_desktop. The neutral gamma, the brightness of 1.0, the
  // identity transform and link-status leave no option behind. An option without a value, such as
  // primary, is stored as nullopt.
  EXPECT_EQ(output.options, (Options{{"mode", "1920x1080"},
                                     {"primary", std::nullopt},
                                     {"pos", "0x0"},
                                     {"crtc", "0"},
                                     {"rate", "60.00"},
                                     {"x-prop-max_bpc", "12"},
                                     {"x-prop-non_desktop", "0"}}));
  ASSERT_EQ(modes.size(), 2u);
  // The fields are name, preferred mark, width, height and rate. All of them stay text, so a rate
  // keeps its trailing zeros.
  EXPECT_EQ(modes[0], (ModeInfo{"1920x1080", "+preferred", "1920", "1080", "60.00"}));
  EXPECT_EQ(modes[1], (ModeInfo{"1280x720", std::nullopt, "1280", "720", "60.00"}));
  EXPECT_EQ(warnings.str(), "");
}

TEST(XrandrParserChunk, GrammarBranches) {
  // Any matrix other than the identity must come out as one option, its nine numbers joined by
  // commas row by row. The filter line is not part of that value.
  const std::string rotated_transform =
      "\tTransform:  0.000000 1.000000 0.000000\n"
      "\t            -1.000000 0.000000 1080.000000\n"
      "\t            0.000000 0.000000 1.000000\n"
      "\t           filter: bilinear\n";
  // Each case gives one chunk and its complete result. A connected output without an EDID block
  // gets a placeholder ending in its name, while a disconnected or unknown one gets none. Without
  // a current mode the mode is taken from the geometry, with the sides swapped for left and right:
  // 1080x1920 turned left gives 1920x1080. Gamma is stored as the inverse of what xrandr prints:
  // 0.8 gives 1.25 and 0.6 gives 1.667. An infinite or negative part ends at the floor of 1e-10.
  struct Case {
    const char* label;
    std::string chunk;
    std::optional<std::string> edid;
    Options options;
    std::string warning;
  } cases[] = {
      {"rotated left without current mode: mode from swapped geometry",
       Chunk("DP-1 connected 1080x1920+0+0 (0x47) left (normal left inverted right x axis y axis) 0mm x 0mm",
             "\tCRTC:       1\n" + kIdentity),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "1920x1080"}, {"rotate", "left"}, {"pos", "0x0"}, {"crtc", "1"}},
       ""},
      {"rotated right with a transform: warning names the guessed mode",
       Chunk("DP-1 connected 1080x1920+10+20 right (normal left inverted right x axis y axis)",
             "\tCRTC:       1\n" + rotated_transform),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "1920x1080"}, {"rotate", "right"}, {"pos", "10x20"}, {"crtc", "1"},
        {"transform", "0.000000,1.000000,0.000000,-1.000000,0.000000,1080.000000,0.000000,0.000000,1.000000"}},
       "Warning: Output DP-1 has a transformation applied. Could not determine correct mode! Using `1920x1080'.\n"},
      {"inverted keeps the geometry as mode",
       Chunk("DP-1 connected 1920x1080+0+0 inverted (normal left inverted right x axis y axis)"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "1920x1080"}, {"rotate", "inverted"}, {"pos", "0x0"}, {"crtc", "1"}},
       ""},
      {"reflection X and Y",
       Chunk("DP-1 connected 800x600+0+0 normal X and Y axis (normal left inverted right x axis y axis)"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"reflect", "xy"}, {"pos", "0x0"}, {"crtc", "1"}},
       ""},
      {"reflection X", Chunk("DP-1 connected 800x600+0+0 normal X axis (normal x axis y axis)"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"reflect", "x"}, {"pos", "0x0"}, {"crtc", "1"}},
       ""},
      {"reflection Y", Chunk("DP-1 connected 800x600+0+0 normal Y axis (normal x axis y axis)"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"reflect", "y"}, {"pos", "0x0"}, {"crtc", "1"}},
       ""},
      {"panning with tracking and border",
       Chunk("DP-1 connected 1920x1080+0+0 (0x47) normal (normal) 0mm x 0mm panning 1920x1080+0+0 "
             "tracking 1920x1080+0+0 border 0/0/0/0"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "1920x1080"}, {"pos", "0x0"}, {"crtc", "1"},
        {"panning", "1920x1080+0+0/1920x1080+0+0/0/0/0/0"}},
       ""},
      {"negative position", Chunk("DP-1 connected 800x600+-800+-10 normal (normal)"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "-800x-10"}, {"crtc", "1"}},
       ""},
      {"unknown connection has no EDID even with an EDID block",
       Chunk("VGA-1 unknown connection (normal left inverted right x axis y axis)", kEdidLines),
       std::nullopt,
       {{"off", std::nullopt}},
       ""},
      {"connected but not in use keeps its EDID", Chunk("HDMI-1 connected (normal left)", kEdidLines), kEdid,
       {{"off", std::nullopt}}, ""},
      {"disconnected ignores properties and transform",
       Chunk("HDMI-2 disconnected (normal left inverted right x axis y axis)",
             "\tGamma:      0.5:0.5:0.5\n" + rotated_transform + "\tmax bpc: 8\n"),
       std::nullopt,
       {{"off", std::nullopt}},
       ""},
      {"property value loses trailing blanks; tabs start continuation lines",
       Chunk("DP-1 connected 800x600+0+0 normal (normal)",
             "\tmax bpc: 12  \n\t\trange: (8, 16)\n\tBroadcast RGB: Automatic \n\t\tsupported: Automatic, Full\n"
             "\tscaling mode: Full aspect \n"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "0x0"}, {"x-prop-max_bpc", "12"}, {"x-prop-broadcast_rgb", "Automatic"},
        {"x-prop-scaling_mode", "Full aspect"}},
       ""},
      {"gamma with an infinite part",
       Chunk("DP-1 connected 800x600+0+0 normal (normal)", "\tGamma:      1.0:0.8:inf\n"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "0x0"}, {"gamma", "1.0:1.25:1e-10"}},
       ""},
      {"gamma rounded to three places",
       Chunk("DP-1 connected 800x600+0+0 normal (normal)", "\tGamma:      0.5:0.6:0.7\n"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "0x0"}, {"gamma", "2.0:1.667:1.429"}},
       ""},
      {"gamma with a negative part",
       Chunk("DP-1 connected 800x600+0+0 normal (normal)", "\tGamma:      1.0:-0.5:1.0\n"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "0x0"}, {"gamma", "1.0:1e-10:1.0"}},
       ""},
      {"a CRTC number of several digits",
       Chunk("DP-1 connected 800x600+0+0 normal (normal)", "\tCRTC:       123\n\tCRTCs:      120 123\n"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "0x0"}, {"crtc", "123"}},
       ""},
      {"the list of possible CRTCs is not the CRTC line",
       Chunk("DP-1 connected 800x600+0+0 normal (normal)", "\tCRTCs:      3 4\n"),
       XrandrOutput::EDID_UNAVAILABLE + "-DP-1",
       {{"mode", "800x600"}, {"pos", "0x0"}},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::ostringstream warnings;
    auto [output, modes] = from_xrandr_output(c.chunk, warnings);
    EXPECT_EQ(output.edid, c.edid);
    EXPECT_EQ(output.options, c.options);
    // None of the chunks above lists a mode, so the mode list has to be empty in each case.
    EXPECT_TRUE(modes.empty());
    // Compared even when empty, so an unexpected warning fails the case too.
    EXPECT_EQ(warnings.str(), c.warning);
  }
}

// The preferred mark counts only as the last word of the mode line. The first mode has *current
// after it and is listed as not preferred, yet it still supplies the output's mode and rate.
TEST(XrandrParserChunk, PreferredOnlyAsLastWordAndLineEnds) {
  const std::string modes =
      "  1920x1080 (0x47) 148.500MHz +HSync +VSync +preferred *current\n"
      "        h: width  1920 start 2008 end 2052 total 2200 skew    0 clock  67.50KHz\n"
      "        v: height 1080 start 1084 end 1089 total 1125           clock  60.00Hz\n"
      "  1280x720 (0x48) 74.250MHz +HSync +VSync +preferred\n"
      "        h: width  1280 start 1390 end 1430 total 1650 skew    0 clock  45.00KHz\n"
      "        v: height  720 start  725 end  730 total  750           clock  50.00Hz\n";
  std::string chunk = Chunk("DP-1 connected 1920x1080+0+0 (0x47) normal (normal)") + modes;
  // The same text is parsed with both kinds of line end and must give the same result. A carriage
  // return left on the line would come after +preferred and hide it from a check for the last
  // word.
  for (bool crlf : {false, true}) {
    SCOPED_TRACE(crlf ? "CR LF" : "LF");
    std::string text = chunk;
    if (crlf) {
      std::string with_cr;
      for (char c : text) {
        // Puts the carriage return before the newline; the newline itself is added by the next
        // statement.
        if (c == '\n') with_cr += '\r';
        with_cr += c;
      }
      text = with_cr;
    }
    auto [output, found] = from_xrandr_output(text);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (ModeInfo{"1920x1080", std::nullopt, "1920", "1080", "60.00"}));
    EXPECT_EQ(found[1], (ModeInfo{"1280x720", "+preferred", "1280", "720", "50.00"}));
    // The second mode runs at 50.00, so this value shows that the rate was read from the mode
    // marked *current.
    EXPECT_EQ(output.options.at("rate"), "60.00");
    EXPECT_EQ(output.options.at("mode"), "1920x1080");
  }
}

// A zero part has no inverse and an empty part is no number. Both must end in an exception, but
// not in a LumasetException, which is kept for failures with a message of their own.
TEST(XrandrParserChunk, GammaThatIsNoNumberIsAnUnexpectedError) {
  for (const char* gamma : {"1.0:0:1.0", "1.0::1.0"}) {
    SCOPED_TRACE(gamma);
    const std::string chunk =
        Chunk("DP-1 connected 800x600+0+0 normal (normal)", std::string("\tGamma:      ") + gamma + "\n");
    try {
      from_xrandr_output(chunk);
      ADD_FAILURE() << "parsed";
    } catch (const LumasetException& e) {
      // Handlers are tried in order, so this one has to stand before the general one. Behind it, a
      // LumasetException that derives from std::exception would be swallowed and the test would
      // pass.
      ADD_FAILURE() << "reported as a lumaset failure: " << e.text();
    } catch (const std::exception&) {
    }
  }
}

// The texts are compared whole, including the positions inside them. Only empty input is reported
// without asking for a bug report; text that was printed but cannot be parsed sets report_bug.
TEST(XrandrParserFailures, Messages) {
  struct Case {
    const char* label;
    std::string text;
    std::string message;
    bool report_bug;
  } cases[] = {
      {"nothing printed", "", "Failed to run xrandr", false},
      {"no header line", "Screen 0: minimum 8 x 8, current 800 x 600, maximum 8192 x 8192\nnothing here\n",
       "No output boundaries found", true},
      {"header without the rotation list", "HDMI-1 connected 800x600+0+0 normal\n\tCRTC: 0\n",
       "Parsing XRandR output failed, the regular expression did not match: Regular expression matched until "
       "position 36, ..' 800x600+0+0 normal\n', and did not match from '\tCRTC: 0'..",
       true},
      {"text left after the modes",
       "HDMI-1 connected 800x600+0+0 normal (normal)\n\tCRTC: 0\n" + kOtherMode + "  800x600 (0x49) 40.000MHz\n",
       "Parsing XRandR output failed, 24 bytes left unmatched after regular expression, starting at byte 257 with "
       "..'800x600 (0'.",
       true},
      {"modes the mode pattern cannot read",
       "HDMI-1 connected 800x600+0+0 normal (normal)\n\tCRTC: 0\n  odd mode line\n    h: odd\n    v: odd\n",
       "Parsing XRandR output failed, couldn't find any display modes", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      parse_xrandr_output(c.text, kNoLid);
      // Reached only when no exception came. ADD_FAILURE records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << "parsed";
    } catch (const LumasetException& e) {
      EXPECT_EQ(e.message, c.message);
      EXPECT_EQ(e.report_bug, c.report_bug);
    }
  }
}

// The first pattern agrees with the text for "abc" and then wants a blank where the text has x, so
// the match stops at 3. In the second only the anchor fits, which gives position 0 and an empty
// matched part. The text after the stop is cut to ten characters: "a long tex".
TEST(XrandrParserDebugRegexp, ReportsWhereTheMatchStopped) {
  EXPECT_EQ(debug_regexp("abc (def)", "abcxyz"),
            "Regular expression matched until position 3, ..'abc', and did not match from 'xyz'..");
  EXPECT_EQ(debug_regexp("^x", "a long text that does not start with x"),
            "Regular expression matched until position 0, ..'', and did not match from 'a long tex'..");
}

// Screen lines stand before the first output and between later ones, so they must be dropped
// wherever they occur and not only at the top. The outputs keep the order in which they were
// printed.
TEST(XrandrParserQuery, SplitsOutputsAndDropsScreenLines) {
  const std::string screen = "Screen 0: minimum 8 x 8, current 1920 x 1080, maximum 32767 x 32767\n";
  const std::string text = screen + WorkedExample() + screen +
                           Chunk("HDMI-2 disconnected (normal left inverted right x axis y axis)") + screen +
                           Chunk("DP-1 connected (normal)");
  auto [config, modes] = parse_xrandr_output(text, kNoLid);
  EXPECT_EQ(config.keys(), (std::vector<std::string>{"HDMI-1", "HDMI-2", "DP-1"}));
  // An output that lists no modes gets no entry at all, so callers have to check for the key
  // before using at().
  EXPECT_EQ(modes.keys(), (std::vector<std::string>{"HDMI-1"}));
  EXPECT_EQ(config.at("HDMI-1").options.at("mode"), "1920x1080");
  EXPECT_FALSE(config.at("HDMI-2").edid.has_value());
  // Connected but without geometry: the output counts as off and still gets the placeholder EDID,
  // unlike the disconnected HDMI-2.
  EXPECT_EQ(config.at("DP-1").edid, XrandrOutput::EDID_UNAVAILABLE + "-DP-1");
  EXPECT_TRUE(config.at("DP-1").is_off());
}

TEST(XrandrParserQuery, RealCaptures) {
  // An empty outputs list skips the check of the names, and an edid_size of 0 skips the checks of
  // length and hex digits, because the placeholder EDID is not hex. edid_head is dereferenced for
  // each case and so must be set. Sizes count hex digits: 512 digits are 256 bytes.
  struct Case {
    const char* file;
    std::vector<std::string> outputs;
    std::string name;
    std::optional<std::string> edid_head;
    size_t edid_size;
    Options options;
    size_t mode_count;
  } cases[] = {
      {"real/amd-laptop-sample_1.txt", {"eDP", "HDMI-A-0"}, "HDMI-A-0", "00ffffffffffff004c2d200d", 512,
       {{"crtc", "1"}, {"mode", "1920x1080"}, {"pos", "1x0"}, {"rate", "60.00"}, {"x-prop-max_bpc", "8"},
        {"x-prop-non_desktop", "0"}, {"x-prop-scaling_mode", "None"}, {"x-prop-tearfree", "auto"},
        {"x-prop-underscan", "off"}, {"x-prop-underscan_hborder", "0"}, {"x-prop-underscan_vborder", "0"}},
       30},
      {"real/amd-laptop-sample_1.txt", {"eDP", "HDMI-A-0"}, "eDP", "00ffffffffffff000daed414", 256,
       {{"crtc", "0"}, {"mode", "1920x1080"}, {"pos", "0x1080"}, {"primary", std::nullopt}, {"rate", "60.01"},
        {"x-prop-max_bpc", "8"}, {"x-prop-non_desktop", "0"}, {"x-prop-scaling_mode", "None"},
        {"x-prop-tearfree", "auto"}, {"x-prop-underscan", "off"}, {"x-prop-underscan_hborder", "0"},
        {"x-prop-underscan_vborder", "0"}},
       9},
      {"real/amd-laptop-replicated.txt", {"eDP", "HDMI-A-0"}, "HDMI-A-0", "00ffffffffffff004c2d200d", 512,
       {{"crtc", "1"}, {"mode", "1920x1080"}, {"pos", "0x0"}, {"rate", "60.00"}, {"x-prop-max_bpc", "8"},
        {"x-prop-non_desktop", "0"}, {"x-prop-scaling_mode", "None"}, {"x-prop-tearfree", "auto"},
        {"x-prop-underscan", "off"}, {"x-prop-underscan_hborder", "0"}, {"x-prop-underscan_vborder", "0"}},
       30},
      {"real/amd-laptop-disabled_monitor.txt", {"HDMI-A-0"}, "HDMI-A-0", "00ffffffffffff004c2d200d", 512,
       {{"off", std::nullopt}}, 30},
      {"dummy/two-outputs.txt", {}, "DUMMY1", XrandrOutput::EDID_UNAVAILABLE + "-DUMMY1", 0,
       {{"crtc", "1"}, {"mode", "1920x1080"}, {"pos", "2048x0"}, {"rate", "59.96"}, {"x-prop-non_desktop", "0"}},
       53},
      {"dummy/panning.txt", {}, "DUMMY1", XrandrOutput::EDID_UNAVAILABLE + "-DUMMY1", 0,
       {{"crtc", "1"}, {"mode", "1920x1080"}, {"panning", "2560x1440+0+0"}, {"pos", "0x0"}, {"rate", "59.96"},
        {"x-prop-non_desktop", "0"}},
       53},
      // Each output of the dummy server has a CRTC of its own: DUMMY12 uses CRTC 12.
      {"dummy/crtc-twelve.txt", {}, "DUMMY12", XrandrOutput::EDID_UNAVAILABLE + "-DUMMY12", 0,
       {{"crtc", "12"}, {"mode", "1920x1080"}, {"pos", "2048x0"}, {"rate", "59.96"}, {"x-prop-non_desktop", "0"}},
       53},
      {"dummy/one-output.txt", {}, "DUMMY0", XrandrOutput::EDID_UNAVAILABLE + "-DUMMY0", 0,
       {{"crtc", "0"}, {"mode", "2048x1536"}, {"pos", "0x0"}, {"primary", std::nullopt}, {"rate", "60.00"},
        {"x-prop-non_desktop", "0"}},
       52},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.name);
    auto [config, modes] = parse_xrandr_output(Fixture(c.file), kNoLid);
    // The captures of the dummy server leave the list empty; the size of one of them is checked
    // after the loop.
    if (!c.outputs.empty()) {
      EXPECT_EQ(config.keys(), c.outputs);
    }
    const XrandrOutput& o = config.at(c.name);
    ASSERT_TRUE(o.edid.has_value());
    // For a real EDID the head is only its first 24 digits; for the dummy outputs it is the whole
    // placeholder.
    EXPECT_TRUE(o.edid->starts_with(*c.edid_head));
    if (c.edid_size) {
      EXPECT_EQ(o.edid->size(), c.edid_size);
      EXPECT_EQ(o.edid->find_first_not_of("0123456789abcdef"), std::string::npos);
    }
    EXPECT_EQ(o.options, c.options);
    // Modes are listed for an output that is switched off as well: the disabled monitor still has
    // its 30.
    ASSERT_TRUE(modes.contains(c.name));
    EXPECT_EQ(modes.at(c.name).size(), c.mode_count);
  }

  // The dummy server: sixteen outputs, the unused ones disconnected.
  auto [config, modes] = parse_xrandr_output(Fixture("dummy/two-outputs.txt"), kNoLid);
  ASSERT_EQ(config.size(), 16u);
  // Starts at 2 because DUMMY0 and DUMMY1 are the two outputs in use.
  for (int i = 2; i < 16; ++i) {
    const XrandrOutput& o = config.at("DUMMY" + std::to_string(i));
    EXPECT_FALSE(o.edid.has_value());
    EXPECT_TRUE(o.is_off());
  }
  const auto& first = modes.at("DUMMY0").front();
  EXPECT_EQ(first, (ModeInfo{"2048x1536", std::nullopt, "2048", "1536", "60.00"}));
}

// The panel loses its EDID only when there is exactly one lid file, it says closed, and another
// output has an EDID too. With the panel alone its EDID stays, and two lid files leave it in place
// even though both say closed.
TEST(XrandrParserLid, ClosedLidClearsThePanelEdid) {
  const std::string panel = "eDP-1 connected primary 1920x1080+0+0 normal (normal)\n\tCRTC: 0\n" + kEdidLines;
  const std::string monitor = "HDMI-1 connected 1920x1080+1920+0 normal (normal)\n\tCRTC: 1\n" + kEdidLines;
  // Disconnected, so it has no EDID and does not count as a second monitor.
  const std::string off_monitor = "HDMI-1 disconnected (normal)\n\tCRTC: 1\n";
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> lid_files;
    std::string text;
    bool panel_keeps_edid;
  } cases[] = {
      {"one closed lid, two outputs with EDIDs", {{"LID0/state", "state:      closed\n"}}, panel + monitor, false},
      {"one open lid", {{"LID0/state", "state:      open\n"}}, panel + monitor, true},
      {"only the panel connected", {{"LID0/state", "state:      closed\n"}}, panel + off_monitor, true},
      {"two lid files", {{"LID0/state", "state:      closed\n"}, {"LID1/state", "state:      closed\n"}},
       panel + monitor, true},
      {"no lid file", {}, panel + monitor, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A new folder for each case, so that a lid file of one case cannot be matched by the pattern
    // of the next.
    TempDir dir;
    for (const auto& [rel, content] : c.lid_files) WriteFile(dir.Sub(rel), content);
    const std::string glob = dir.path() + "/*/state";
    auto [config, modes] = parse_xrandr_output(c.text, glob);
    EXPECT_EQ(config.at("eDP-1").edid.has_value(), c.panel_keeps_edid);
    // The rule touches only the EDID: the mode is still read from the header when the lid is
    // closed.
    EXPECT_EQ(config.at("eDP-1").options.at("mode"), "1920x1080");
    // The disconnected monitor has no EDID to compare. Where there is one, the closed lid must not
    // have changed it.
    if (config.at("HDMI-1").edid) {
      EXPECT_EQ(*config.at("HDMI-1").edid, kEdid);
    }
  }
  TempDir dir;
  WriteFile(dir.Sub("LID/state"), "state:      closed\n");
  // With the same closed lid file for all three calls, the answer depends on the output name
  // alone. LVDS-1 counts as a panel, HDMI-1 does not, and the comparison respects case, so edp-1
  // is refused where eDP-1 was accepted above.
  EXPECT_TRUE(is_closed_lid("LVDS-1", dir.path() + "/*/state"));
  EXPECT_FALSE(is_closed_lid("HDMI-1", dir.path() + "/*/state"));
  EXPECT_FALSE(is_closed_lid("edp-1", dir.path() + "/*/state"));
}

// A real X server with the dummy video driver on a free display.
class DummyXServer {
 public:
  // Writes the server's configuration and then tries display numbers until one server answers. If
  // none does, pid_ stays -1 and ok() tells the test.
  DummyXServer() {
    WriteFile(dir_.Sub("xorg.conf"),
              "Section \"Device\"\n Identifier \"dummy\"\n Driver \"dummy\"\n VideoRam 256000\nEndSection\n"
              "Section \"Monitor\"\n Identifier \"mon\"\n HorizSync 5.0-1000.0\n VertRefresh 5.0-200.0\nEndSection\n"
              "Section \"Screen\"\n Identifier \"screen\"\n Device \"dummy\"\n Monitor \"mon\"\n DefaultDepth 24\n"
              " SubSection \"Display\"\n  Depth 24\n  Virtual 8192 4096\n EndSubSection\nEndSection\n");
    // The first number depends on the process id, so test processes running side by side tend to
    // start apart. For process 1234 the remainder is 34, so it tries 74, 81, 88 and so on below
    // 1000.
    for (int n = 40 + getpid() % 200; n < 1000 && pid_ <= 0; n += 7) {
      // A lock file or socket marks a display as in use. Another server can still take the number
      // after this check; Launch then sees its own server end and the loop moves on.
      if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
          std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) {
        continue;
      }
      Launch(n);
    }
  }
  // Waits after the signal so that no zombie process is left. The members are destroyed after this
  // body, so the server has ended before dir_, which holds its configuration and log, goes away.
  ~DummyXServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  // True only once a server has answered a query, because Launch sets pid_ no earlier.
  bool ok() const { return pid_ > 0; }
  std::string display() const { return ":" + std::to_string(display_); }

 private:
  // Starts Xorg on display n and polls until it answers, ends or 30 seconds have passed. Only an
  // answer sets pid_ and display_; on the other paths no child is left running and the constructor
  // goes on to the next number.
  void Launch(int n) {
    const std::string d = ":" + std::to_string(n);
    const std::string conf = dir_.Sub("xorg.conf");
    const std::string log = dir_.Sub("xorg.log");
    // An X server may reset itself when its last client leaves, and each xrandr run is such a
    // client. With -noreset the mode added by one command is still there for the next.
    std::vector<std::string> args = {"Xorg", d, "-config", conf, "-noreset", "-nolisten", "tcp", "-logfile", log};
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must stay unchanged and alive until the
    // spawn call returns.
    for (auto& a : args) argv.push_back(a.data());
    // posix_spawnp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the server's standard output and standard error to /dev/null, which keeps them out of
    // the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "Xorg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // No child exists on this path, so there is nothing to stop or wait for.
    if (rc != 0) return;
    platform::ProcessRunner runner;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG makes the call return 0 at once while the server runs. When it returns the pid,
      // the child has already been reaped and needs no kill.
      if (waitpid(pid, &status, WNOHANG) == pid) return;  // display taken or server failed
      // A successful spawn says only that the process was started. A query that succeeds shows
      // that the server accepts clients, so the tests need no wait of their own.
      if (runner.ShellCapture("DISPLAY=" + d + " xrandr -q >/dev/null 2>&1").status == 0) {
        // From here on the destructor is responsible for stopping the process.
        pid_ = pid;
        display_ = n;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The server was still running at the deadline but never answered. It is stopped and reaped
    // here because pid_ was not set and the destructor would not know of it.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  TempDir dir_;
  // -1 means that no server is running; the constructor's loop, ok() and the destructor all test
  // for a value above 0.
  pid_t pid_ = -1;
  // Set together with pid_, so display() is meaningful only when ok() is true.
  int display_ = -1;
};

// Sets up two outputs side by side with the xrandr program and checks that the parser reads the
// same layout back.
TEST(E2EXrandrParser, ReadsTheLayoutOfARealServer) {
  DummyXServer server;
  ASSERT_TRUE(server.ok()) << "could not start Xorg with the dummy driver";
  // None of the commands below names a display, so they depend on this variable to reach the
  // server started here.
  setenv("DISPLAY", server.display().c_str(), 1);
  platform::ProcessRunner runner;
  // The mode has to be attached to DUMMY1 before the next command can select it there.
  ASSERT_EQ(runner.RunAndWait({"xrandr", "--addmode", "DUMMY1", "1920x1080"}), 0);
  ASSERT_EQ(runner.RunAndWait({"xrandr", "--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0"}), 0);

  auto [config, modes] = parse_xrandr_output(runner, kNoLid);
  ASSERT_EQ(config.size(), 16u);
  const XrandrOutput& first = config.at("DUMMY0");
  EXPECT_EQ(first.edid, XrandrOutput::EDID_UNAVAILABLE + "-DUMMY0");
  EXPECT_TRUE(first.options.contains("primary"));
  EXPECT_EQ(first.options.at("pos"), "0x0");
  const XrandrOutput& second = config.at("DUMMY1");
  EXPECT_EQ(second.options.at("mode"), "1920x1080");
  // Being right of DUMMY0 means starting at its width: a mode of 2048x1536 gives 2048x0. Four
  // characters are enough for widths of up to four digits, since stoi stops at the x of a shorter
  // one.
  EXPECT_EQ(second.options.at("pos"), std::to_string(std::stoi(first.options.at("mode")->substr(0, 4))) + "x0");
  EXPECT_TRUE(config.at("DUMMY2").is_off());
  EXPECT_FALSE(modes.at("DUMMY1").empty());

  // The version query runs the real program too.
  EXPECT_GE(parse_xrandr_version_text(runner.ShellRead("xrandr -v")), Version("1.2"));
}

// With no server on the display the query prints no layout, and the result must be the same
// message as for empty text.
TEST(E2EXrandrParser, NoServerMeansNoOutput) {
  setenv("DISPLAY", ":999", 1);
  platform::ProcessRunner runner;
  try {
    parse_xrandr_output(runner, kNoLid);
    FAIL() << "parsed without a server";
  } catch (const LumasetException& e) {
    EXPECT_EQ(e.message, "Failed to run xrandr");
  }
}

}  // namespace
}  // namespace lumaset
