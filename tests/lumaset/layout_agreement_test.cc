// The layout read from the X server itself against the layout read from
// xrandr's output: the query text written from RandR state is xrandr's own
// (line for line, for every capture in the tree and for layouts of a real
// X server with the dummy driver), and lumaset's fingerprint, config, saved
// files and dry runs come out byte for byte the same by both ways.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lumaset/cli/front_end.h"
#include "lumaset/context.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/x11/layout_from_state.h"
#include "lumaset/x11/randr_state_reader.h"
#include "lumaset/x11/xrandr_query_text.h"
#include "lumaset/xrandr_parser.h"
#include "platform/process_runner.h"
#include "tests/lumaset/capture_state.h"
#include "tests/lumaset/randr_property.h"
#include "tests/support/temp_dir.h"
#include "tests/support/xorg_server.h"

namespace lumaset {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Passed as the lid glob to the parser and to layout_from_state alike, so that the lid of the
// machine running the tests does not enter the comparison.
constexpr const char* kNoLid = "/nonexistent/lid/*/state";

// Splits at line breaks without an empty last entry for a closing one: "a\n\nb\n" and "a\n\nb"
// both give "a", "" and "b". Empty lines inside the text are kept, since they take part in the
// comparison.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// "" when every line of `written` is a line of `printed`, in the same order;
// else the first line that is not.
std::string FirstLineNotPrinted(const std::string& written, const std::string& printed) {
  const std::vector<std::string> theirs = Lines(printed);
  // The position moves forward and does not return, which is what checks the order: written "c",
  // "a" against printed "a", "b", "c" finds "c" at the end and then reports "a". Taking the
  // earliest match leaves the most lines for the rest. Lines that were printed but not written
  // pass here; the callers catch those that matter by comparing what both texts parse to.
  size_t at = 0;
  for (const std::string& line : Lines(written)) {
    while (at < theirs.size() && theirs[at] != line) ++at;
    // An empty line returned as it is would look like the "" of success, so it gets a name.
    if (at == theirs.size()) return line.empty() ? "(empty line)" : line;
    // Steps past the matched line, so one printed line cannot stand for two written ones.
    ++at;
  }
  return "";
}

// Everything lumaset keeps of a parsed layout, as text.
std::string Describe(const std::pair<Configuration, ModeTable>& layout) {
  std::string out;
  // Entries are written in the order the layout holds them, so two layouts with the same outputs
  // in another order give different texts. An absent EDID reads "(none)" and stays distinct from
  // an empty one.
  for (const auto& [name, output] : layout.first)
    out += name + ": " + output.option_string() + "\nedid " + output.edid.value_or("(none)") + "\n";
  // The mode table is kept apart from the options: it also holds the modes that are not in use,
  // which option_string does not show.
  for (const auto& [name, modes] : layout.second) {
    out += "modes of " + name + ":";
    for (const ModeInfo& m : modes)
      out += " " + m.name + "/" + m.preferred.value_or("") + "/" + m.width + "x" + m.height + "@" + m.rate;
    out += "\n";
  }
  return out;
}

// Takes three routes from one capture: parsing the printed text, parsing the text written from the
// state, and building the layout from the state without text. The parse of the printed text is the
// measure for the other two.
TEST(WrittenQueryText, EveryCaptureIsWrittenAsXrandrPrintedItAndReadsAlike) {
  const fs::path root = fs::path(RELAYMON_TEST_FIXTURES) / "xrandr";
  size_t captures = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().extension() != ".txt") continue;
    SCOPED_TRACE(entry.path().string());
    ++captures;
    const std::string printed = ReadFile(entry.path().string());
    const std::string written = xrandr_query_text(lumaset_test::StateFromCapture(printed));
    // Checks the wording line by line; the comparison of the parses below notices a line left out
    // that the parser needs.
    EXPECT_EQ(FirstLineNotPrinted(written, printed), "");
    const std::string from_capture = Describe(parse_xrandr_output(printed, kNoLid));
    EXPECT_EQ(Describe(parse_xrandr_output(written, kNoLid)), from_capture);
    const auto built = layout_from_state(lumaset_test::StateFromCapture(printed), kNoLid);
    // Stops here when no layout was built, because the empty optional must not be dereferenced
    // below.
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(Describe(*built), from_capture);
  }
  // A walk that finds no captures would pass without having compared anything, so a least number
  // is required.
  EXPECT_GE(captures, 9u);
}


// One output on CRTC 0 with a 1920x1080 mode; each case changes it and names
// a line xrandr prints for the result.
RandrState OneOutput() {
  // The ids tie the parts together: the output names CRTC 0x40, the CRTC runs mode 0x50, and the
  // output lists both. A case that replaces or moves one of them must keep these references
  // resolvable, unless the broken link is what it tests.
  RandrState state;
  RandrCrtc crtc;
  crtc.id = 0x40;
  crtc.known = true;
  crtc.width = 1920;
  crtc.height = 1080;
  crtc.mode = 0x50;
  // The six RandR bits: 1, 2, 4 and 8 for the rotations normal, left, inverted and right, 0x10 for
  // reflection on X and 0x20 for reflection on Y. They give the full list in the header's
  // parentheses.
  crtc.rotations = 0x3f;
  state.crtcs = {crtc};
  RandrMode mode;
  mode.id = 0x50;
  mode.name = "1920x1080";
  mode.width = 1920;
  mode.height = 1080;
  // In Hz. With the totals below the refresh rate is 148500000 / (2200 * 1125) = 60.00.
  mode.dot_clock = 148500000;
  mode.hsync_start = 2008;
  mode.hsync_end = 2052;
  mode.htotal = 2200;
  mode.vsync_start = 1084;
  mode.vsync_end = 1089;
  mode.vtotal = 1125;
  // Positive horizontal sync (1) and positive vertical sync (4), printed as +HSync +VSync.
  mode.flags = 0x5;
  state.modes = {mode};
  RandrOutput output;
  output.id = 0x60;
  output.name = "HDMI-1";
  output.crtc = 0x40;
  output.crtcs = {0x40};
  output.modes = {0x50};
  // With one mode in the list, 1 makes that mode the preferred one, which the +preferred case
  // relies on.
  output.preferred = 1;
  output.mm_width = 527;
  output.mm_height = 296;
  state.outputs = {output};
  return state;
}

// Each case is checked twice: the expected line must stand whole in the written text, and the
// layout built from the state must equal the parse of that text, warnings included. The second
// check also covers parts of the state that the expected line does not show.
TEST(WrittenQueryText, WordsAndNumbersAsXrandrPrintsThem) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; a case works on
    // nothing but the state it is handed.
    void (*change)(RandrState&);
    std::string line;
  };
  // Transform entries in these cases are 16.16 fixed point: 98304 / 65536 prints as 1.500000 and
  // -16384 / 65536 as -0.250000. Property lines end in a blank because a blank follows the item,
  // so the trailing blanks in the expected text count.
  const std::vector<Case> cases = {
      {"header of a plain output", [](RandrState&) {},
       "HDMI-1 connected 1920x1080+0+0 (0x50) normal (normal left inverted right x axis y axis) 527mm x 296mm"},
      {"turned left and mirrored on X",
       [](RandrState& s) {
         // Left (2) plus reflection on X (0x10). The upside down case works alike: 0x34 is
         // inverted (4) with both reflections (0x10 and 0x20).
         s.crtcs[0].rotation = 0x12;
         // RandR gives a CRTC's size after rotation, so a quarter turn of 1920x1080 is stored with
         // its sides swapped.
         s.crtcs[0].width = 1080;
         s.crtcs[0].height = 1920;
         // The plus sign in the geometry is a fixed separator and the number brings its own sign,
         // hence "+-1080".
         s.crtcs[0].x = -1080;
       },
       "HDMI-1 connected 1080x1920+-1080+0 (0x50) left X axis (normal left inverted right x axis y axis) 527mm x 296mm"},
      {"upside down, mirrored on both axes", [](RandrState& s) { s.crtcs[0].rotation = 0x34; },
       "HDMI-1 connected 1920x1080+0+0 (0x50) inverted X and Y axis (normal left inverted right x axis y axis) 527mm "
       "x 296mm"},
      {"mirrored on Y only, fewer rotations, primary",
       [](RandrState& s) {
         // Normal (1) plus reflection on Y (0x20).
         s.crtcs[0].rotation = 0x21;
         // Normal (1), inverted (4) and reflection on Y (0x20): the list in parentheses shrinks to
         // these three, in the order of their bits.
         s.crtcs[0].rotations = 0x25;
         s.primary = 0x60;
       },
       "HDMI-1 connected primary 1920x1080+0+0 (0x50) normal Y axis (normal inverted y axis) 527mm x 296mm"},
      {"a connector that cannot tell",
       [](RandrState& s) {
         // In RandR 0 is connected, 1 disconnected and 2 unknown.
         s.outputs[0].connection = 2;
         // Without a CRTC the header has no geometry, mode id, current rotation or physical size,
         // even though the size is still set in the state.
         s.outputs[0].crtc = 0;
       },
       "HDMI-1 unknown connection (normal left inverted right x axis y axis)"},
      {"panning without tracking of its own",
       [](RandrState& s) { s.crtcs[0].panning = RandrPanning{0, 0, 3840, 2160, 0, 0, 3840, 2160, 0, 0, 0, 0}; },
       "HDMI-1 connected 1920x1080+0+0 (0x50) normal (normal left inverted right x axis y axis) 527mm x 296mm "
       "panning 3840x2160+0+0"},
      {"a scaling transform",
       [](RandrState& s) { s.crtcs[0].transform = {98304, 0, -16384, 0, 98304, 0, 0, 0, 65536}; },
       "\tTransform:  1.500000 0.000000 -0.250000"},
      {"the transform's filter",
       [](RandrState& s) { s.crtcs[0].filter = "bilinear"; }, "\t           filter: bilinear"},
      {"the CRTC's place in the resources",
       [](RandrState& s) {
         // The printed number is the CRTC's index in the resource list and not its id, so the
         // driven CRTC is moved to the twelfth place, index 11. The fillers take ids 0x30 to 0x3b,
         // clear of the 0x40 that the output refers to.
         std::vector<RandrCrtc> crtcs(12);
         for (size_t i = 0; i < crtcs.size(); ++i) {
           crtcs[i].id = 0x30 + static_cast<uint32_t>(i);
           crtcs[i].known = true;
         }
         // Must be copied before the list is replaced below, as it still reads the original CRTC.
         crtcs[11] = s.crtcs[0];
         s.crtcs = crtcs;
       },
       "\tCRTC:       11"},
      {"a current, preferred mode", [](RandrState&) {},
       "  1920x1080 (0x50) 148.500MHz +HSync +VSync *current +preferred"},
      {"an interlaced mode's field rate",
       [](RandrState& s) {
         // Half the clock gives 74250000 / (2200 * 1125) = 30 frames a second; an interlaced mode
         // is printed with its field rate, twice that, 60.00.
         s.modes[0].dot_clock = 74250000;
         // The two sync flags of before (5) plus interlace (0x10).
         s.modes[0].flags = 0x15;
       },
       "        v: height 1080 start 1084 end 1089 total 1125           clock  60.00Hz"},
      {"a double-scanned mode's rate",
       [](RandrState& s) {
         // Double scan (0x20) with negative horizontal sync (2).
         s.modes[0].flags = 0x22;
         // Double scan draws each line twice, which halves the rate: 25175000 / (800 * 449 * 2) =
         // 35.04.
         s.modes[0].dot_clock = 25175000;
         s.modes[0].htotal = 800;
         s.modes[0].vtotal = 449;
       },
       "        v: height 1080 start 1084 end 1089 total  449           clock  35.04Hz"},
      {"a mode without totals", [](RandrState& s) { s.modes[0].htotal = 0; },
       "        h: width  1920 start 2008 end 2052 total    0 skew    0 clock   0.00KHz"},
      {"a black screen's gamma",
       [](RandrState& s) { s.crtcs[0].red = s.crtcs[0].green = s.crtcs[0].blue = std::vector<uint16_t>(256, 0); },
       "\tBrightness: 0.0"},
      {"small numbers as integers, words as atoms",
       [](RandrState& s) {
         // An INTEGER property of 8-bit items is signed, so 0xf6 (246) prints as 246 - 256 = -10.
         // The atom property beside it is covered by the comparison with the parse.
         s.outputs[0].properties = {{"max bpc", ATOM_TYPE_INTEGER, 8, {0xf6}},
                                    {"Broadcast RGB", ATOM_TYPE_ATOM, 32, {0x99}}};
         s.atom_names[0x99] = "Limited 16:235";
       },
       "\tmax bpc: -10 "},
      {"an atom without a name",
       [](RandrState& s) { s.outputs[0].properties = {{"scaling mode", ATOM_TYPE_ATOM, 32, {0x98}}}; },
       "\tscaling mode: ? "},
      {"an unsigned number of 32 bits",
       [](RandrState& s) { s.outputs[0].properties = {{"underscan hborder", ATOM_TYPE_CARDINAL, 32, {4000000000u}}}; },
       "\tunderscan hborder: 4000000000 "},
      {"an EDID's last line of 16 bytes",
       [](RandrState& s) {
         // The EDID prints as hexadecimal with 16 bytes to a line. The 256 bytes fill 16 lines,
         // and the marked byte at index 255 must end the last one.
         RandrProperty edid{"EDID", ATOM_TYPE_INTEGER, 8, std::vector<uint32_t>(256, 0)};
         edid.items[255] = 0xab;
         s.outputs[0].properties = {edid};
       },
       "\t\t000000000000000000000000000000ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts afresh for each case, so that changes do not pile up.
    RandrState state = OneOutput();
    c.change(state);
    const std::string text = xrandr_query_text(state);
    const std::vector<std::string> lines = Lines(text);
    // Compares whole lines, so a line with extra text before or after the expected words does not
    // count as found.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << text;
    // The parser warns on stderr while layout_from_state writes to the stream it is given.
    // Capturing the one and passing the other makes the two sets of warnings comparable.
    testing::internal::CaptureStderr();
    const std::string parsed = Describe(parse_xrandr_output(text, kNoLid));
    const std::string parse_warnings = testing::internal::GetCapturedStderr();
    std::ostringstream warnings;
    const auto built = layout_from_state(state, kNoLid, warnings);
    ASSERT_TRUE(built.has_value()) << text;
    EXPECT_EQ(Describe(*built), parsed);
    EXPECT_EQ(warnings.str(), parse_warnings);
  }
}

// Rates of many timings, ties of hundredths among them: the layout built
// from the state lists them as the parse of xrandr's "%6.2f" does.
TEST(LayoutFromState, RatesOfManyTimingsAsXrandrPrintsThem) {
  RandrState state = OneOutput();
  uint32_t seed = 12345;
  // A fixed seed and 32-bit arithmetic that wraps around give the same timings in each run, so a
  // failure can be repeated.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (uint32_t i = 0; i < 3000; ++i) {
    RandrMode mode = state.modes[0];
    // Ids from 0x100 and names of their own keep the added modes apart from the 0x50 that is in
    // use.
    mode.id = 0x100 + i;
    mode.name = "m" + std::to_string(i);
    if (i < 40) {  // exact ties between two hundredths: i + 3/8, i + 5/8
      // With eight clocks to a frame the rate is dot_clock / 8. For i = 1 that is 11 / 8 = 1.375
      // and for i = 2 it is 21 / 8 = 2.625, both exact in binary. printf rounds such ties to the
      // even digit, 1.38 and 2.62, whereas rounding halves up would give 2.63.
      mode.dot_clock = 8 * i + (i % 2 ? 3 : 5);
      mode.htotal = 8;
      mode.vtotal = 1;
      // An interlace or double scan flag would change the rate by a factor of two and move it off
      // the tie.
      mode.flags = 0;
    } else {
      mode.dot_clock = next() % 600000000;
      // Adding 1 keeps the total from being zero, and 8000 fits the 16-bit field; the vertical
      // total is bounded the same way.
      mode.htotal = static_cast<uint16_t>(1 + next() % 8000);
      mode.vtotal = static_cast<uint16_t>(1 + next() % 5000);
      mode.flags = next() % 4 == 0 ? MODE_FLAG_INTERLACE : next() % 4 == 0 ? MODE_FLAG_DOUBLE_SCAN : 0;
    }
    // The timings go into the list of the whole screen and the id into the output's list; a mode
    // needs both to be listed under the output.
    state.modes.push_back(mode);
    state.outputs[0].modes.push_back(mode.id);
  }
  const auto built = layout_from_state(state, kNoLid);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(Describe(*built), Describe(parse_xrandr_output(xrandr_query_text(state), kNoLid)));
}

// States whose text the parser does not read plainly: the layout built from
// the state either agrees with the parse of the text or declines (and the
// text is parsed); it never answers where the parse fails.
TEST(LayoutFromState, DeclinesWhatOnlyTheParseOfTheTextTells) {
  struct Case {
    const char* name;
    void (*change)(RandrState&);
  };
  const std::vector<Case> cases = {
      {"a blank in the output's name", [](RandrState& s) { s.outputs[0].name = "HDMI 1"; }},
      {"two outputs of one name",
       [](RandrState& s) {
         // The copy shares the name and then loses its CRTC, so the two outputs have one name but
         // different settings.
         s.outputs.push_back(s.outputs[0]);
         s.outputs[1].crtc = 0;
       }},
      {"a mode name with a star", [](RandrState& s) { s.modes[0].name = "1920x1080*"; }},
      {"a mode name that reads as timings", [](RandrState& s) { s.modes[0].name = "x h: width 5"; }},
      {"a mode name of blanks after a word", [](RandrState& s) { s.modes[0].name = "1920x1080 60Hz"; }},
      {"an empty mode name", [](RandrState& s) { s.modes[0].name = ""; }},
      {"a property that reads as a header",
       [](RandrState& s) {
         // The property prints as a line holding the word "connected", the word that also stands
         // in an output's header line.
         s.outputs[0].properties = {{"audio", ATOM_TYPE_ATOM, 32, {0x90}}};
         s.atom_names[0x90] = "connected";
       }},
      {"a property without items", [](RandrState& s) { s.outputs[0].properties = {{"max bpc", ATOM_TYPE_INTEGER, 8, {}}}; }},
      {"a property of 17 items",
       [](RandrState& s) { s.outputs[0].properties = {{"max bpc", ATOM_TYPE_INTEGER, 8, std::vector<uint32_t>(17, 8)}}; }},
      {"an atom with a line break",
       [](RandrState& s) {
         // The line break inside the atom's name makes the text contain what looks like a CRTC
         // line of its own.
         s.outputs[0].properties = {{"audio", ATOM_TYPE_ATOM, 32, {0x90}}};
         s.atom_names[0x90] = "on\n\tCRTC: 7";
       }},
      {"an empty EDID", [](RandrState& s) { s.outputs[0].properties = {{"EDID", ATOM_TYPE_INTEGER, 8, {}}}; }},
      {"an EDID of 32-bit items", [](RandrState& s) { s.outputs[0].properties = {{"EDID", ATOM_TYPE_INTEGER, 32, {1, 2}}}; }},
      {"a negative border",
       [](RandrState& s) { s.crtcs[0].panning = RandrPanning{0, 0, 3840, 2160, 0, 0, 3840, 2160, -1, 0, 0, 0}; }},
      {"a gamma fitted to infinity",
       [](RandrState& s) {
         s.crtcs[0].red = s.crtcs[0].green = s.crtcs[0].blue = std::vector<uint16_t>(256, 0);
         s.crtcs[0].red[255] = 40000;
         s.crtcs[0].red[127] = 0;
       }},
      {"a transform without a listed mode",
       [](RandrState& s) {
         // The CRTC still runs a mode, but the output lists none, so the text has a transform and
         // no mode line to go with it. 131072 / 65536 is a scale of 2.
         s.outputs[0].modes.clear();
         s.crtcs[0].transform = {131072, 0, 0, 0, 131072, 0, 0, 0, 65536};
       }},
      {"a filter with a line break", [](RandrState& s) { s.crtcs[0].filter = "a\nb"; }},
      {"no rotation at all", [](RandrState& s) { s.crtcs[0].rotations = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RandrState state = OneOutput();
    c.change(state);
    const std::string text = xrandr_query_text(state);
    // Stays empty when the parser throws, which keeps a refusal distinct from a parsed layout with
    // an empty description.
    std::optional<std::string> parsed;
    testing::internal::CaptureStderr();
    try {
      parsed = Describe(parse_xrandr_output(text, kNoLid));
    } catch (const std::exception&) {
    }
    // Taken outside the try block so that the capture ends, and stderr is restored, also after the
    // parser has thrown.
    const std::string parse_warnings = testing::internal::GetCapturedStderr();
    std::ostringstream warnings;
    const auto built = layout_from_state(state, kNoLid, warnings);
    // Declining passes whatever the parser did, so this test does not show which states are
    // declined. The tests above are the ones that demand a layout.
    if (!built) continue;
    ASSERT_TRUE(parsed.has_value()) << "built a layout the parse refuses:\n" << text;
    EXPECT_EQ(Describe(*built), *parsed) << text;
    EXPECT_EQ(warnings.str(), parse_warnings);
  }
}

// Compares fit_gamma with fit_gamma_by_maths for the one ramp whose answer is known beforehand.
// The values must be exactly equal, as a difference would change the text depending on the way
// taken.
TEST(WrittenQueryText, TheKnownFitOfTheInitialRampIsTheComputedOne) {
  RandrCrtc crtc;
  // A straight ramp in steps of 256, from 0x0000 to 0xff00.
  for (unsigned i = 0; i < 256; ++i) crtc.red.push_back(static_cast<uint16_t>(i << 8));
  crtc.green = crtc.blue = crtc.red;
  const auto known = fit_gamma(crtc), computed = fit_gamma_by_maths(crtc);
  ASSERT_TRUE(known && computed);
  EXPECT_EQ(known->red, computed->red);
  EXPECT_EQ(known->blue, computed->blue);
  EXPECT_EQ(known->brightness, computed->brightness);
  // The last entry goes from 0xff00 to 0xffff; one changed entry must be enough for the known
  // answer not to be used.
  crtc.blue[255] = 0xffff;  // another ramp: computed
  EXPECT_EQ(fit_gamma(crtc)->blue, fit_gamma_by_maths(crtc)->blue);
}

// Runs of the front end in-process over contexts that differ only in how
// the layout is read, against one dummy X server taken through layouts in
// turn.
class E2ELayoutAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::XorgAvailable()) GTEST_SKIP() << "Xorg with the dummy driver is not installed";
    server_ = std::make_unique<testing_support::XorgServer>();
    // xrandr behind a stand-in that notes each run.
    const char* path = std::getenv("PATH");
    // Copied at once: the pointer from getenv need not survive the setenv below, and both the
    // script and TearDown need the old value.
    old_path_ = path ? path : "";
    // The script adds its arguments to xrandr-runs as one line, then becomes the real xrandr. It
    // puts the old PATH back for that exec, since with the new one it would find and start itself
    // again without end.
    WriteFile(dir_.Sub("bin/xrandr"),
              "#!/bin/sh\necho \"$*\" >> '" + dir_.Sub("xrandr-runs") + "'\nPATH='" + old_path_ +
                  "' exec xrandr \"$@\"\n",
              0755);
    setenv("PATH", (dir_.Sub("bin") + ":" + old_path_).c_str(), 1);
    // The programs lumaset starts inherit the process's environment.
    if (const char* display = std::getenv("DISPLAY")) old_display_ = display;
    setenv("DISPLAY", server_->display().c_str(), 1);
  }
  void TearDown() override {
    // Empty when the test was skipped before PATH was read; PATH was not changed then.
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    if (old_display_)
      setenv("DISPLAY", old_display_->c_str(), 1);
    else
      unsetenv("DISPLAY");
  }

  // What can be seen of one run. The status stays -1 when the run ended in an exception, whose
  // message is then in failure. All four fields take part in the comparison.
  struct Ran {
    int status = -1;
    std::string out, err, failure;
    bool operator==(const Ran&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& os, const Ran& r) {
    return os << "status " << r.status << "\nout:\n" << r.out << "err:\n" << r.err << "failure: " << r.failure;
  }

  // Runs lumaset_main with its home, configuration and system directories under `world` in the
  // temporary directory, so profiles of the user running the tests are not read and two worlds do
  // not see each other's saved files. from_xrandr selects how the layout is read; the arguments
  // are taken by value because the program name is put in front.
  Ran Run(const std::string& world, bool from_xrandr, std::vector<std::string> args) {
    Context context = context_from_environment({"PATH=" + dir_.Sub("bin") + ":" + old_path_,
                                                "DISPLAY=" + server_->display(), "HOME=" + dir_.Sub(world)});
    context.runner = &runner_;
    context.uid = getuid();
    context.store = {dir_.Sub(world), dir_.Sub(world + "/system"), dir_.Sub(world + "/config"), std::nullopt};
    context.lid_state_glob = kNoLid;
    context.layout_from_xrandr = from_xrandr;
    args.insert(args.begin(), "lumaset");
    Ran ran;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A LumasetException becomes part of the result, so both ways must also fail alike.
    try {
      ran.status = lumaset_main(args, context);
    } catch (const LumasetException& e) {
      ran.failure = e.message;
    }
    ran.out = testing::internal::GetCapturedStdout();
    ran.err = testing::internal::GetCapturedStderr();
    return ran;
  }

  // The layout queries xrandr ran since the last call.
  int LayoutQueries() {
    int n = 0;
    // Without a run of xrandr the script has not made its file, which counts as zero. The match is
    // on the whole argument line, so a run such as "-v" is left out.
    for (const std::string& line : Lines(fs::exists(dir_.Sub("xrandr-runs")) ? ReadFile(dir_.Sub("xrandr-runs")) : ""))
      if (line == "-q --verbose") ++n;
    // Removing the notes makes each count start from zero; removing a file that does not exist is
    // no error.
    fs::remove(dir_.Sub("xrandr-runs"));
    return n;
  }

  // Changes the server's layout. The ASSERT leaves this helper and not the test calling it, so
  // after a failure the rest of the step still runs.
  void Xrandr(const std::vector<std::string>& args) {
    const auto r = server_->Xrandr(args);
    ASSERT_EQ(r.status, 0) << r.output;
  }

  TempDir dir_;
  platform::ProcessRunner runner_;
  std::unique_ptr<testing_support::XorgServer> server_;
  std::string old_path_;
  std::optional<std::string> old_display_;
};

TEST_F(E2ELayoutAgreement, EveryLayoutReadsAlikeFromTheServerAndFromXrandr) {
  const std::string display = server_->display();
  // Extends the test EDID, taken as the first 128 bytes, to the wanted size: nothing is added for
  // 128 and 384 bytes for 512. The added bytes depend on the monitor number, so two monitors
  // differ there too.
  auto edid_of = [](size_t size, int monitor) {
    std::string edid = lumaset_test::TestEdid(monitor);
    for (size_t i = 128; i < size; ++i) edid += static_cast<char>(i * 7 + static_cast<size_t>(monitor));
    return edid;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  // The steps build on one another, as the one server keeps its state: output 1 is connected
  // before it gets a gamma and an EDID, and DUMMY12 is placed beside DUMMY1 before that is turned
  // off. Moving a step changes the layouts after it.
  const std::vector<Step> steps = {
      {"one output", [] {}},
      {"two outputs side by side", [&] { server_->ConnectRightOf(1, "1920x1080"); }},
      {"gamma and brightness",
       [&] {
         Xrandr({"--output", "DUMMY0", "--gamma", "0.8:1.1:1.3", "--brightness", "0.7"});
         Xrandr({"--output", "DUMMY1", "--gamma", "2.2:2.2:2.2"});
       }},
      {"EDIDs of 128 and 256 bytes",
       [&] {
         lumaset_test::SetOutputProperty(display, "DUMMY0", "EDID", edid_of(256, 1));
         lumaset_test::SetOutputProperty(display, "DUMMY1", "EDID", edid_of(128, 2));
       }},
      {"an EDID longer than xrandr reads",
       [&] { lumaset_test::SetOutputProperty(display, "DUMMY1", "EDID", edid_of(512, 3)); }},
      {"recorded properties",
       [&] {
         lumaset_test::SetOutputProperty(display, "DUMMY0", "max bpc", std::string(1, '\x0a'));
         lumaset_test::SetOutputAtomProperty(display, "DUMMY1", "Broadcast RGB", "Full");
         lumaset_test::SetOutputAtomProperty(display, "DUMMY1", "scaling mode", "Full aspect");
       }},
      {"panning with tracking and border",
       [&] { Xrandr({"--output", "DUMMY0", "--panning", "2200x1600+0+0/2048x1536+0+0/1/2/3/4"}); }},
      {"CRTC twelve, an interlaced mode and one no output lists",
       [&] {
         // 74.25 MHz over 2200 * 1125 is 30 frames a second, or 60 fields.
         Xrandr({"--newmode", "laced", "74.25", "1920", "2008", "2052", "2200", "1080", "1084", "1094", "1125",
                 "+hsync", "+vsync", "interlace"});
         // Not added to an output, so it is among the server's modes but in no output's list. Its
         // name also holds a blank.
         Xrandr({"--newmode", "spare one", "10", "100", "110", "120", "130", "100", "110", "120", "130", "doublescan"});
         // A mode must be added to the output before the --mode below can select it.
         Xrandr({"--addmode", "DUMMY12", "1920x1080"});
         Xrandr({"--addmode", "DUMMY12", "laced"});
         Xrandr({"--output", "DUMMY12", "--mode", "1920x1080", "--right-of", "DUMMY1"});
       }},
      {"an output turned off, another primary",
       [&] {
         Xrandr({"--output", "DUMMY1", "--off"});
         Xrandr({"--output", "DUMMY12", "--primary"});
       }},
  };
  const std::vector<std::vector<std::string>> queries = {
      {"--fingerprint"}, {"--config"}, {"--dry-run", "horizontal"}, {"--dry-run", "vertical"},
      {"--dry-run", "common"}, {"--dry-run", "clone-largest"}, {"--detected"},
  };
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // A directory for each step and each way, so that the profile saved in one step is not there
    // in the next.
    const std::string served = "served" + std::to_string(n), printed = "printed" + std::to_string(n);
    ++n;

    // Read between changes, so this text and the states read after it describe the same layout.
    const auto xrandr_text = server_->Xrandr({"-q", "--verbose"});
    ASSERT_EQ(xrandr_text.status, 0);
    const std::string written = xrandr_query_text(read_randr_state(display));
    EXPECT_EQ(FirstLineNotPrinted(written, xrandr_text.output), "");
    const std::string from_xrandr_text = Describe(parse_xrandr_output(xrandr_text.output, kNoLid));
    EXPECT_EQ(Describe(parse_xrandr_output(written, kNoLid)), from_xrandr_text);
    const auto built = layout_from_state(read_randr_state(display), kNoLid);
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(Describe(*built), from_xrandr_text);
    // Throws away what has been noted so far, so that the counts in the loop belong to the runs
    // there.
    LayoutQueries();

    for (const auto& args : queries) {
      SCOPED_TRACE(testing::PrintToString(args));
      const Ran from_server = Run(served, false, args);
      // Equal results alone would not show that the server was read; the count proves that the run
      // did not fall back to xrandr.
      EXPECT_EQ(LayoutQueries(), 0) << "xrandr read the layout";
      const Ran from_xrandr = Run(printed, true, args);
      EXPECT_EQ(LayoutQueries(), 1);
      EXPECT_EQ(from_server, from_xrandr);
    }
    // Saved files, and a dry run of the saved profile.
    EXPECT_EQ(Run(served, false, {"--save", "here"}), Run(printed, true, {"--save", "here"}));
    // Reads what the two saves just wrote, and must therefore come after them, as must the dry run
    // of the same profile.
    for (const char* file : {"config", "setup"})
      EXPECT_EQ(ReadFile(dir_.Sub(served + "/config/lumaset/here/") + file),
                ReadFile(dir_.Sub(printed + "/config/lumaset/here/") + file));
    EXPECT_EQ(Run(served, false, {"--dry-run", "here"}), Run(printed, true, {"--dry-run", "here"}));
    EXPECT_EQ(Run(served, false, {"--change"}), Run(printed, true, {"--change"}));
    LayoutQueries();
  }
}

}  // namespace
}  // namespace lumaset
