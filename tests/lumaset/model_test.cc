// The output model: defaults, argument vectors, profile text, ordering, EDID
// comparison, differences, the error type and the xrandr version.
#include <gtest/gtest.h>

#include <sstream>

#include "lumaset/configuration.h"
#include "lumaset/context.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/match_asterisk.h"
#include "lumaset/properties.h"
#include "lumaset/xrandr_output.h"
#include "lumaset/xrandr_version.h"
#include "tests/support/recording_runner.h"

namespace lumaset {
namespace {

// A real 128-byte panel EDID and the MD5 digest of its bytes.
const std::string kEdid =
    "00ffffffffffff000daed41400000000241a0104a51f11780228659759548e271e505400000001010101010101010101"
    "010101010101b43b804a71383440503c680035ad10000018000000fe004e3134304843412d4541430a20000000fe0043"
    "4d4e0a202020202020202020000000fe004e3134304843412d4541430a200005";
// The md5_of_hex check in the EDID test ties this to kEdid, so the two must be changed together.
const std::string kEdidDigest = "265f574863a813eda1db0df9ea4f6d29";

// The constructor drops options that equal a default. The comparison is of text: gamma
// "1.0:1.0:1.00" stays although its numbers are the default's. "off" leaves nothing else standing,
// because the other options have no effect on a disabled output.
TEST(XrandrOutputConstruction, RemovesExactDefaultsAndReducesOff) {
  struct Case {
    const char* label;
    Options given;
    Options kept;
  } cases[] = {
      {"off wins over every other option", {{"off", std::nullopt}, {"mode", "1920x1080"}, {"primary", std::nullopt}},
       {{"off", std::nullopt}}},
      {"normal rotation and reflection are defaults",
       {{"rotate", "normal"}, {"reflect", "normal"}, {"mode", "800x600"}},
       {{"mode", "800x600"}}},
      {"only the exact default text goes",
       {{"gamma", "1.0:1.0:1.00"}, {"transform", "1,0,0,0,1,0,0,0,1"}, {"panning", "0x0"}},
       {{"gamma", "1.0:1.0:1.00"}}},
      {"non-default values stay", {{"rotate", "left"}, {"panning", "1x1"}},
       {{"rotate", "left"}, {"panning", "1x1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    XrandrOutput o("DP-1", kEdid, c.given);
    EXPECT_EQ(o.options, c.kept);
  }
}

// The defaults dropped at construction come back as explicit arguments, so that a setting left
// over from before is reset. Which ones depends on the version: 1.1 gets none of them, 1.2.3 gets
// gamma, reflect and rotate, and 1.5.0 gets panning and transform as well. Keys come out sorted,
// and an option without a value, such as primary, gives a single argument.
TEST(XrandrOutputOptionVector, DependsOnXrandrVersion) {
  const XrandrOutput active("DP-1", kEdid,
                            {{"mode", "1920x1080"}, {"pos", "0x0"}, {"rate", "60.00"}, {"primary", std::nullopt}});
  struct Case {
    const char* version;
    std::vector<std::string> expected;
  } cases[] = {
      {"1.5.0",
       {"--output", "DP-1", "--gamma", "1.0:1.0:1.0", "--mode", "1920x1080", "--panning", "0x0", "--pos", "0x0",
        "--primary", "--rate", "60.00", "--reflect", "normal", "--rotate", "normal", "--transform",
        "1,0,0,0,1,0,0,0,1"}},
      {"1.2.3",
       {"--output", "DP-1", "--gamma", "1.0:1.0:1.0", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--rate",
        "60.00", "--reflect", "normal", "--rotate", "normal"}},
      {"1.1", {"--output", "DP-1", "--mode", "1920x1080", "--pos", "0x0", "--primary", "--rate", "60.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    std::ostringstream warnings;
    EXPECT_EQ(active.option_vector(Version(c.version), warnings), c.expected);
    EXPECT_EQ(warnings.str(), "");
  }
}

TEST(XrandrOutputOptionVector, OffOutputIgnoredKeysAndProperties) {
  const Version version("1.5");
  std::ostringstream warnings;

  XrandrOutput off("DP-2", std::nullopt, {{"off", std::nullopt}, {"mode", "1x1"}});
  // Ignoring "off" must not remove it from the arguments, or the output would no longer be turned
  // off.
  off.set_ignored_options({"off"});
  EXPECT_EQ(off.option_vector(version, warnings), (std::vector<std::string>{"--output", "DP-2", "--off"}));
  EXPECT_EQ(off.options_with_defaults(version), (Options{{"off", std::nullopt}}));

  // "x-prop-max_bpc" is a known property and becomes --set with xrandr's own name, "max bpc". The
  // two unknown keys give no arguments but a warning each, in the order of the keys.
  XrandrOutput props("HDMI-1", kEdid,
                     {{"mode", "800x600"}, {"x-prop-max_bpc", "8"}, {"x-prop-foo", "1"}, {"x-foo", "2"}});
  // Keeps the five defaults from being filled in, so that the expected vector shows the given
  // options alone.
  props.set_ignored_options({"gamma", "panning", "transform", "reflect", "rotate"});
  EXPECT_EQ(props.option_vector(version, warnings),
            (std::vector<std::string>{"--output", "HDMI-1", "--mode", "800x600", "--set", "max bpc", "8"}));
  EXPECT_EQ(warnings.str(),
            "Warning: Unknown option `x-foo' in config file. Skipping.\n"
            "Warning: Unknown property `foo' in config file. Skipping.\n");
}

// The profile text is sorted by key whatever the order given. Rotation and reflection are missing
// from it because the constructor removed them as defaults.
TEST(XrandrOutputOptionString, SortedKeysFlagsAndIgnoredKeys) {
  // An empty value, as for crtc, is written like a flag: the key alone, without a trailing blank.
  XrandrOutput o("eDP-1", kEdid,
                 {{"rate", "60.00"}, {"primary", std::nullopt}, {"mode", "1920x1080"}, {"rotate", "normal"},
                  {"reflect", "normal"}, {"gamma", "1.1:1.0:1.0"}, {"x-prop-max_bpc", "8"}, {"crtc", ""}});
  EXPECT_EQ(o.option_string(),
            "output eDP-1\ncrtc\ngamma 1.1:1.0:1.0\nmode 1920x1080\nprimary\nrate 60.00\nx-prop-max_bpc 8");
  // Ignored options leave the text as well, here although both have values that are not defaults.
  o.set_ignored_options({"gamma", "crtc"});
  EXPECT_EQ(o.option_string(), "output eDP-1\nmode 1920x1080\nprimary\nrate 60.00\nx-prop-max_bpc 8");
}

// The key is x + 10000 * y, which orders outputs by row and then by column: "1920x1080" gives 1920
// + 10800000 = 10801920. A missing or empty EDID gives -2 whatever the position, and a disabled
// output with an EDID gives -1.
TEST(XrandrOutputSortKey, OrdersMissingEdidThenOffThenRows) {
  struct Case {
    const char* label;
    std::optional<std::string> edid;
    Options options;
    double key;
  } cases[] = {
      {"row and column", kEdid, {{"pos", "1920x1080"}}, 10801920},
      {"negative position", kEdid, {{"pos", "-1920x-1"}}, -1920 - 10000},
      {"no position", kEdid, {{"mode", "1x1"}}, 0},
      {"off", kEdid, {{"off", std::nullopt}}, -1},
      {"no EDID even with a mode", std::nullopt, {{"mode", "1x1"}, {"pos", "5x5"}}, -2},
      {"empty EDID", std::string(""), {{"pos", "5x5"}}, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(XrandrOutput("X", c.edid, c.options).sort_key(), c.key);
  }
  // Too few or too many parts, a part that is not a number, an empty part and a fraction are
  // refused instead of being read as far as they go.
  for (const char* bad : {"10", "1x2x3", "ax1", "1x", "1.5x2"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(XrandrOutput("X", kEdid, {{"pos", bad}}).sort_key(), std::invalid_argument);
  }
}

// A digest matches the EDID whose bytes it was made from, and a pattern the text it fits, from
// either side. An absent EDID equals another absent one but not an empty one.
TEST(XrandrOutputEdidEquals, DigestsPatternsAndAbsence) {
  const std::string unavailable = XrandrOutput::EDID_UNAVAILABLE + "-HDMI-1";
  // As long as kEdid, 16 + 240 digits, and with the same first 16, so the two differ in their
  // later bytes.
  const std::string other_edid = "00ffffffffffff00" + std::string(240, '1');
  struct Case {
    const char* label;
    std::optional<std::string> a;
    std::optional<std::string> b;
    bool equal;
  } cases[] = {
      {"same text", kEdid, kEdid, true},
      {"different text", kEdid, other_edid, false},
      {"digest on this side", kEdidDigest, kEdid, true},
      {"digest on the other side", kEdid, kEdidDigest, true},
      {"digest of other bytes", kEdidDigest, other_edid, false},
      {"digest never equals the unavailable text", kEdidDigest, unavailable, false},
      {"unavailable text never equals a digest", unavailable, kEdidDigest, false},
      {"digest against text that is not hexadecimal", kEdidDigest, std::string("zz*"), false},
      {"two digests compare as text", kEdidDigest, kEdidDigest, true},
      {"pattern on this side", std::string("00ffffffffffff00*"), kEdid, true},
      {"pattern on the other side", kEdid, std::string("00ffffffffffff00*"), true},
      {"pattern that does not fit", std::string("00ffffffffffff01*"), kEdid, false},
      {"both absent", std::nullopt, std::nullopt, true},
      {"absent and empty differ", std::nullopt, std::string(""), false},
      {"absent and present differ", std::nullopt, kEdid, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The outputs have different names to show that the names play no part in this comparison.
    EXPECT_EQ(XrandrOutput("A", c.a, {}).edid_equals(XrandrOutput("B", c.b, {})), c.equal);
  }
  EXPECT_EQ(md5_of_hex(kEdid), kEdidDigest);
}

// With an asterisk the closeness is the pattern's length over the data's length plus one: "ab*" on
// "ab" gives 3 / 3 and "ab*bc" on "abc" gives 5 / 4, so the value can exceed 1. Longer patterns
// score higher on the same data. No match gives 0, and a pattern without an asterisk gives 1 or 0.
TEST(MatchAsterisk, ClosenessOfPatterns) {
  struct Case {
    const char* pattern;
    std::string data;
    double closeness;
  } cases[] = {
      {"abc", "abc", 1.0},
      {"abc", "abd", 0.0},
      {"ab*", "ab", 1.0},
      {"ab*bc", "abc", 5.0 / 4.0},  // prefix and suffix may overlap
      {"00ffffffffffff00*", kEdid, 17.0 / 257.0},
      {"*05", kEdid, 3.0 / 257.0},
      {"x*", kEdid, 0.0},
      {"*x", kEdid, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_DOUBLE_EQ(match_asterisk(c.pattern, c.data), c.closeness);
  }
  // EXPECT_THROW would accept a derived type as well. The handlers tell the two apart, and the one
  // for LumasetException has to stand first so that a more general handler does not take it.
  try {
    match_asterisk("a*b*", "ab");
    FAIL() << "two asterisks must be refused";
  } catch (const LumasetException&) {
    FAIL() << "not a LumasetException";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Only patterns with a single asterisk are supported, a*b* is invalid");
  }
}

TEST(XrandrOutputEquality, IgnoredOptionsAndNames) {
  XrandrOutput a("DP-1", kEdid, {{"mode", "800x600"}, {"gamma", "1.1:1.0:1.0"}});
  // Holds the digest in place of the EDID, so equality of outputs must go through the same
  // matching as edid_equals.
  XrandrOutput b("DP-1", kEdidDigest, {{"mode", "800x600"}, {"gamma", "1.2:1.0:1.0"}});
  EXPECT_NE(a, b);
  a.set_ignored_options({"gamma"});
  b.set_ignored_options({"gamma"});
  EXPECT_EQ(a, b);
  // The name counts in equality, unlike in the comparison of EDIDs.
  b.output = "DP-2";
  EXPECT_NE(a, b);
}

// Five digits from each end with two dots between; an absent and an empty EDID both give an empty
// text.
TEST(XrandrOutputShortEdid, HeadAndTail) {
  EXPECT_EQ(XrandrOutput("A", kEdid, {}).short_edid(), "00fff..00005");
  EXPECT_EQ(XrandrOutput("A", std::nullopt, {}).short_edid(), "");
  EXPECT_EQ(XrandrOutput("A", std::string(""), {}).short_edid(), "");
}

// The object is the current state and the argument the new one, so swapping them changes the
// wording.
TEST(XrandrOutputVerboseDiff, Lines) {
  using Lines = std::vector<std::string>;
  const XrandrOutput plain("DP-1", kEdid, {{"mode", "800x600"}, {"rate", "60.00"}});
  const XrandrOutput with_primary("DP-1", kEdid, {{"mode", "800x600"}, {"rate", "60.00"}, {"primary", std::nullopt}});
  EXPECT_EQ(plain.verbose_diff(with_primary),
            Lines{"Option --primary (`None' in the new configuration) is not present currently"});
  EXPECT_EQ(with_primary.verbose_diff(plain), Lines{"Option --primary is not present in the new configuration"});

  const XrandrOutput changed("DP-2", "00ffffffffffff00" + std::string(240, '1'),
                             {{"mode", "1024x768"}, {"pos", "0x0"}});
  // The order is fixed: the EDID, then the name, then the options sorted by key. Options that
  // agree are not mentioned.
  const Lines lines = plain.verbose_diff(changed);
  EXPECT_EQ(lines, (Lines{"EDID `00fff..00005' differs from `00fff..11111'",
                          "Output name `DP-1' differs from `DP-2'",
                          "Option --mode (= `800x600') is `1024x768' in the new configuration",
                          "Option --pos (`0x0' in the new configuration) is not present currently",
                          "Option --rate (= `60.00') is not present in the new configuration"}));

  // When one side is off, the change of state is the one line given; the mode and rate that the
  // other side has are not listed.
  const XrandrOutput off("DP-1", kEdid, {{"off", std::nullopt}});
  EXPECT_EQ(off.verbose_diff(plain), Lines{"The output is disabled currently, but active in the new configuration"});
  EXPECT_EQ(plain.verbose_diff(off), Lines{"The output is currently enabled, but inactive in the new configuration"});
  EXPECT_TRUE(plain.verbose_diff(plain).empty());
}

// Profile keys are derived from xrandr's names, so a table entry whose key breaks the rule would
// be saved under one key and looked up under another.
TEST(Properties, KeysFollowTheNamingRule) {
  for (const auto& p : properties) {
    SCOPED_TRACE(std::string(p.xrandr_name));
    EXPECT_EQ(property_option_key(p.xrandr_name), "x-prop-" + std::string(p.key));
  }
  // Letters become lower case and a run of other characters becomes one underscore: two blanks
  // give one, as does the blank with the opening bracket.
  EXPECT_EQ(property_option_key("Broadcast  RGB (x)"), "x-prop-broadcast_rgb_x_");
}

TEST(ConfigurationModel, OrderKeptAndEqualityIgnoresOrder) {
  Configuration a;
  a.insert_or_assign("B", XrandrOutput("B", kEdid, {{"mode", "1x1"}}));
  a.insert_or_assign("A", XrandrOutput("A", std::nullopt, {{"off", std::nullopt}}));
  a.insert_or_assign("B", XrandrOutput("B", kEdid, {{"mode", "2x2"}}));  // replaced in place
  // The replaced output keeps its first place instead of moving behind "A".
  EXPECT_EQ(a.keys(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(*a.at("B").options.at("mode"), "2x2");

  Configuration b;
  b.insert_or_assign("A", XrandrOutput("A", std::nullopt, {{"off", std::nullopt}}));
  b.insert_or_assign("B", XrandrOutput("B", kEdid, {{"mode", "2x2"}}));
  EXPECT_EQ(a, b);
  b.erase("A");
  EXPECT_NE(a, b);
}

// Raising helpers at known lines, so that the location can be checked.
int inner_line = 0;
[[noreturn]] void raise_inner() {
  // The throw must stay on the line directly after this one. Text put between the two would make
  // the recorded number wrong and fail the test that compares it.
  inner_line = __LINE__ + 1;
  throw LumasetException("inner failure", std::make_exception_ptr(std::runtime_error("disk on fire\nsecond line")));
}

TEST(LumasetExceptionText, NestedCausesLocationAndBugRequest) {
  // The exception records the line and file where it is built, without being told them.
  LumasetException plain("plain");
  ASSERT_TRUE(plain.line.has_value());
  EXPECT_EQ(plain.text(), "plain (line " + std::to_string(*plain.line) + "; " + *plain.file_name + ")");

  try {
    raise_inner();
  } catch (const LumasetException&) {
    // Wraps the exception being handled; the last argument asks for the closing request to report
    // a bug.
    LumasetException outer("Failed to load profiles", std::current_exception(), true);
    // Located where the cause was raised, not where the wrapper was built.
    ASSERT_TRUE(outer.line.has_value());
    EXPECT_EQ(*outer.line, static_cast<unsigned>(inner_line));
    ASSERT_TRUE(outer.file_name.has_value());
    EXPECT_NE(outer.file_name->find("model_test.cc"), std::string::npos);
    const std::string loc = " (line " + std::to_string(inner_line) + "; " + *outer.file_name + ")";
    const std::string text = outer.text();
    // Causes follow one level deeper each, by two blanks, and both lines of the innermost message
    // get that level's indent. The inner exception is shown without a location, as its place is
    // already given in the first line.
    const std::string head = "Failed to load profiles" + loc + ":\n"
                             "  inner failure:\n"
                             "    disk on fire\n"
                             "    second line\n"
                             "This appears to be a bug. Please help improving lumaset by reporting it upstream:\n";
    const std::string tail = "\nPlease attach the output of `xrandr --verbose` to your bug report if appropriate.";
    // Both ends must match before the middle is cut out, as the length computed below assumes that
    // they are there.
    ASSERT_TRUE(text.starts_with(head)) << text;
    ASSERT_TRUE(text.ends_with(tail)) << text;
    // What remains between the two ends has to be one line that is not empty; its wording is left
    // open.
    const std::string tracker = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_FALSE(tracker.empty());
    EXPECT_EQ(tracker.find('\n'), std::string::npos);
  }

  // A foreign cause has no known raising place: no line part.
  LumasetException foreign("wrapped", std::make_exception_ptr(std::runtime_error("boom")));
  EXPECT_FALSE(foreign.line.has_value());
  EXPECT_EQ(foreign.text(), "wrapped:\n  boom");
  // what() is the bare message; causes and location are added by text().
  EXPECT_STREQ(foreign.what(), "wrapped");
}

TEST(LumasetExceptionText, EntryFileIsNotNamed) {
  LumasetException raised("x");
  ASSERT_TRUE(raised.file_name.has_value());
  // The recorded name is used as the entry file, so the test does not depend on the form in which
  // the compiler gives paths.
  const std::string entry_file = *raised.file_name;
  const std::string line = std::to_string(*raised.line);
  EXPECT_EQ(raised.text(entry_file), "x (line " + line + ")");
  EXPECT_EQ(raised.text(), "x (line " + line + "; " + entry_file + ")");
  EXPECT_EQ(raised.text("elsewhere.cc"), "x (line " + line + "; " + entry_file + ")");
  // A cause raised in the entry file is not named either.
  LumasetException outer("y", std::make_exception_ptr(raised));
  // The wrapper takes over its cause's location, so both lines show the same number.
  EXPECT_EQ(outer.text(entry_file), "y (line " + line + "):\n  x (line " + line + ")");
}

TEST(XrandrVersion, ParsedComparedAndCached) {
  // Missing parts count as zero, and parts are compared as numbers: as text, "1.10" would come
  // before "1.9".
  EXPECT_EQ(Version("1.3"), Version("1.3.0"));
  EXPECT_GT(Version("1.10"), Version("1.9"));
  EXPECT_LT(Version("1.2.9"), Version("1.3"));
  EXPECT_EQ(parse_xrandr_version_text("xrandr program version       1.5.2\nServer reports RandR version 1.6\n").str(),
            "1.5.2");
  // Text without a version is answered with 1.3.0 and not with an error.
  EXPECT_EQ(parse_xrandr_version_text("sh: 1: xrandr: not found\n"), Version("1.3.0"));
  // The dot that ends the sentence is not taken as part of the number.
  EXPECT_EQ(parse_xrandr_version_text("xrandr program version 1.5.\n"), Version("1.5"));

  testing_support::RecordingRunner runner;
  runner.SetResponder([](const testing_support::RecordedCall&) {
    return platform::CaptureResult{"xrandr program version       1.2.1\n", 0};
  });
  Context context;
  context.runner = &runner;
  EXPECT_EQ(context.xrandr_version(), Version("1.2.1"));
  // Asked a second time on the same context, which must answer from memory: the runner has
  // recorded a single call.
  EXPECT_EQ(context.xrandr_version(), Version("1.2.1"));
  ASSERT_EQ(runner.calls().size(), 1u);
  EXPECT_EQ(runner.calls()[0].way, "pipeline");
  EXPECT_EQ(runner.calls()[0].stages, (std::vector<platform::Argv>{{"xrandr", "-v"}}));

  // When xrandr cannot be started the error is swallowed and the same 1.3.0 is assumed as for text
  // that cannot be read.
  testing_support::RecordingRunner without_xrandr;
  without_xrandr.SetResponder([](const testing_support::RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("cannot run 'xrandr': No such file or directory");
  });
  EXPECT_EQ(ask_xrandr_version(without_xrandr), Version("1.3.0"));
}

}  // namespace
}  // namespace lumaset
