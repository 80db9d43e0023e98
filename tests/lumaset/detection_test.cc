// Detection of fitting profiles, renaming by EDID, and comparing layouts.
#include <gtest/gtest.h>

#include <sstream>

#include "lumaset/detection.h"

namespace lumaset {
namespace {

const std::string kPanel =
    "00ffffffffffff000daed41400000000241a0104a51f11780228659759548e271e505400000001010101010101010101"
    "010101010101b43b804a71383440503c680035ad10000018000000fe004e3134304843412d4541430a20000000fe0043"
    "4d4e0a202020202020202020000000fe004e3134304843412d4541430a200005";
// The tests expect this digest to stand for kPanel in a profile, so the two constants have to
// change together.
const std::string kPanelDigest = "265f574863a813eda1db0df9ea4f6d29";
// 32 digits and 224 fillers make 256 hex digits, the 128 bytes of one EDID block. The first 20
// digits are the ones the wildcard profiles below give before their asterisk; kOther departs from
// them after 16, so those patterns do not match it.
const std::string kMonitor = "00ffffffffffff004c2d200d47515a5a" + std::string(224, '7');
const std::string kOther = "00ffffffffffff001111111111111111" + std::string(224, '3');

// The mode is the same for each active output, which leaves the position as the one option that
// can differ between two layouts.
XrandrOutput Active(const std::string& name, std::optional<std::string> edid, const std::string& pos = "0x0") {
  return XrandrOutput(name, std::move(edid), {{"mode", "1920x1080"}, {"pos", pos}});
}
// Without an EDID this is a socket with nothing connected; with one it is a connected monitor that
// is switched off. The detection tests depend on that difference.
XrandrOutput Off(const std::string& name, std::optional<std::string> edid = std::nullopt) {
  return XrandrOutput(name, std::move(edid), {{"off", std::nullopt}});
}

// Outputs are stored under their own names, so key and output field agree at the start; a repeated
// name would replace the earlier entry.
Configuration Config(std::vector<XrandrOutput> outputs) {
  Configuration c;
  for (auto& o : outputs) c.insert_or_assign(o.output, o);
  return c;
}

// The order of the list matters, because find_profiles keeps it among equally close profiles. The
// path and the zero are fillers that no test here checks.
ProfileSet Profiles(std::vector<std::pair<std::string, Configuration>> list) {
  ProfileSet set;
  for (auto& [name, config] : list) set.insert_or_assign(name, ProfileRecord{config, "/p/" + name, 0});
  return set;
}

// Panel and monitor connected, DP-1 disconnected.
Configuration Current() {
  return Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "1920x0"), Off("DP-1")});
}

// A profile fits when it accounts for the connected outputs, no more and no fewer, and each
// monitor matches. Fitting profiles are then ranked by how closely the EDIDs match: full text,
// then wildcard, then digest. The expected lists are compared in order, so ranking is tested along
// with fitting.
TEST(FindProfiles, FitAndRanking) {
  const Configuration exact = Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "1920x0")});
  // HDMI-1 is off here but has the right EDID. Fitting asks which monitors are present and not
  // whether they are on, so this profile ranks level with exact.
  const Configuration exact_too = Config({Active("eDP-1", kPanel), Off("HDMI-1", kMonitor)});
  const Configuration wildcard = Config({Active("eDP-1", kPanel), Active("HDMI-1", "00ffffffffffff004c2d*")});
  // The outputs are listed in the opposite order to the current layout, which must not prevent a
  // fit.
  const Configuration legacy = Config({Active("HDMI-1", kMonitor), Active("eDP-1", kPanelDigest)});
  const Configuration lacks_monitor = Config({Active("eDP-1", kPanel)});
  const Configuration names_disconnected =
      Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor), Active("DP-1", kOther)});
  const Configuration other_monitor = Config({Active("eDP-1", kPanel), Active("HDMI-1", kOther)});
  struct Case {
    const char* label;
    ProfileSet profiles;
    std::vector<std::string> expected;
  } cases[] = {
      {"exact before wildcard whatever the order",
       Profiles({{"wild", wildcard}, {"exact", exact}}), {"exact", "wild"}},
      {"equal closeness keeps the set's order",
       Profiles({{"b", exact_too}, {"a", exact}}), {"b", "a"}},
      {"legacy digest ranks last", Profiles({{"legacy", legacy}, {"wild", wildcard}, {"exact", exact}}),
       {"exact", "wild", "legacy"}},
      {"a connected output missing from the profile", Profiles({{"lacks", lacks_monitor}}), {}},
      {"a profile naming a disconnected output", Profiles({{"more", names_disconnected}}), {}},
      {"a different monitor", Profiles({{"other", other_monitor}}), {}},
      {"an empty profile does not fit while monitors are connected", Profiles({{"empty", Configuration()}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(find_profiles(Current(), c.profiles), c.expected);
  }
}

TEST(FindProfiles, ClosedLidAndEmptyProfiles) {
  // The parser cleared the EDID of the closed panel, which is still in use.
  const Configuration lid_closed = Config({Active("eDP-1", std::nullopt), Active("HDMI-1", kMonitor)});
  const ProfileSet profiles = Profiles({{"both", Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor)})},
                                        {"external", Config({Off("eDP-1"), Active("HDMI-1", kMonitor)})}});
  // "both" asks for the EDID of the panel, which is now absent, and so drops out. "external" has
  // eDP-1 off and without an EDID, which agrees with a closed lid.
  EXPECT_EQ(find_profiles(lid_closed, profiles), (std::vector<std::string>{"external"}));

  // Nothing connected: only the empty profile fits.
  const Configuration nothing = Config({Off("HDMI-1")});
  EXPECT_EQ(find_profiles(nothing, Profiles({{"empty", Configuration()}, {"external", profiles.at("external").config}})),
            (std::vector<std::string>{"empty"}));
}

// A pattern may hold one asterisk. A second one raises an error for the entire search instead of
// merely ruling out the profile that contains it.
TEST(FindProfiles, TwoAsterisksFailDetection) {
  const ProfileSet bad = Profiles({{"bad", Config({Active("eDP-1", kPanel), Active("HDMI-1", "00*ff*")})}});
  EXPECT_THROW(find_profiles(Current(), bad), std::runtime_error);
}

// The function changes the profile set in place and writes one line per renaming to the stream. It
// has to run before find_profiles: until then office names DP-1, where nothing is connected any
// more, and would not fit.
TEST(UpdateProfilesEdid, RenamesAndSwaps) {
  // Saved with the monitor on DP-1; it is on DP-2 now.
  const Configuration now = Config({Active("eDP-1", kPanel), Active("DP-2", kMonitor, "1920x0"), Off("DP-1")});
  ProfileSet profiles = Profiles({
      {"office", Config({Active("DP-1", kMonitor, "1920x0"), Active("eDP-1", kPanel)})},
      {"legacy", Config({Active("eDP-1", kPanel), Active("DP-1", "00ffffffffffff004c2d*")})},
  });
  std::ostringstream out;
  update_profiles_edid(profiles, now, out);
  EXPECT_EQ(out.str(), "office: renaming display DP-1 to DP-2\n");
  const Configuration& office = profiles.at("office").config;
  // The renamed output moves to the end: DP-1, eDP-1 becomes eDP-1, DP-2.
  EXPECT_EQ(office.keys(), (std::vector<std::string>{"eDP-1", "DP-2"}));
  // The name is held twice, as the key and in the output itself, and a renaming has to change
  // both.
  EXPECT_EQ(office.at("DP-2").output, "DP-2");
  EXPECT_EQ(office.at("DP-2").options.at("pos"), "1920x0");
  // Patterns take no part in renaming.
  EXPECT_TRUE(profiles.at("legacy").config.contains("DP-1"));
  // legacy still names the disconnected DP-1, so it does not fit although its pattern matches the
  // monitor.
  EXPECT_EQ(find_profiles(now, profiles), (std::vector<std::string>{"office"}));

  // Both monitors changed sockets: the two outputs swap names.
  const Configuration swapped = Config({Active("DP-1", kOther), Active("DP-2", kMonitor, "1920x0")});
  ProfileSet two = Profiles({{"desk", Config({Active("DP-1", kMonitor, "1920x0"), Active("DP-2", kOther)})}});
  std::ostringstream swap_out;
  update_profiles_edid(two, swapped, swap_out);
  // One line covers the swap. Moving kOther from DP-2 to DP-1 puts kMonitor on DP-2 in the same
  // step, and nothing is left to rename.
  EXPECT_EQ(swap_out.str(), "desk: renaming display DP-2 to DP-1\n");
  const Configuration& desk = two.at("desk").config;
  EXPECT_EQ(desk.keys(), (std::vector<std::string>{"DP-1", "DP-2"}));
  EXPECT_EQ(desk.at("DP-1").edid, kOther);
  EXPECT_EQ(desk.at("DP-1").output, "DP-1");
  EXPECT_EQ(desk.at("DP-2").edid, kMonitor);
  EXPECT_EQ(desk.at("DP-2").output, "DP-2");
  // The options travel with the monitor: 1920x0 was saved for kMonitor on DP-1 and now stands
  // under DP-2.
  EXPECT_EQ(desk.at("DP-2").options.at("pos"), "1920x0");
  EXPECT_EQ(find_profiles(swapped, two), (std::vector<std::string>{"desk"}));
}

// The comparison is not symmetric. An output that the target has off may be absent from the
// source, as VGA-1 is, but one that the target has active may not. In the first case the source
// has an additional DP-1, which is off with no monitor and does not count.
TEST(IsEqualConfiguration, Cases) {
  const Configuration layout = Current();
  const Configuration saved = Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "1920x0")});
  struct Case {
    const char* label;
    Configuration source;
    Configuration target;
    bool equal;
  } cases[] = {
      {"a layout and the profile saved from it", layout, saved, true},
      {"the profile switches off an output that is not connected", saved,
       Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "1920x0"), Off("VGA-1")}), true},
      {"a further monitor switched on", Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "1920x0"),
                                                Active("DP-1", kOther, "3840x0")}),
       saved, false},
      {"the target switches off an active output", saved,
       Config({Active("eDP-1", kPanel), Off("HDMI-1", kMonitor)}), false},
      {"the target activates an output that is off", Config({Active("eDP-1", kPanel), Off("HDMI-1", kMonitor)}),
       saved, false},
      {"an option differs", layout, Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "0x1080")}), false},
      {"a legacy digest equals the EDID", layout,
       Config({Active("eDP-1", kPanelDigest), Active("HDMI-1", kMonitor, "1920x0")}), true},
      {"an output of the target missing from the source", Config({Active("eDP-1", kPanel)}), saved, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(is_equal_configuration(c.source, c.target), c.equal);
  }
}

TEST(PrintProfileDifferences, Report) {
  std::ostringstream none;
  // Equal layouts give no output at all, not even the header or the closing line.
  print_profile_differences(Current(), Current(), none);
  EXPECT_EQ(none.str(), "");

  // DP-1 here and VGA-2 in the target are off and exist on one side only; the report must not
  // mention them.
  const Configuration active = Config({Active("eDP-1", kPanel), Active("HDMI-1", kMonitor, "1920x0"),
                                       Off("DP-1"), Active("DP-3", kOther)});
  const Configuration target = Config({Active("eDP-1", kPanel), Off("HDMI-1", kMonitor),
                                       Active("VGA-1", kOther), Off("VGA-2")});
  std::ostringstream out;
  print_profile_differences(active, target, out);
  // The order is fixed: outputs missing from the new configuration, then differences in shared
  // outputs, then those missing from the active one. For HDMI-1 the switching off is the one line
  // given; its lost mode and position are not listed as well.
  EXPECT_EQ(out.str(),
            "| Differences between the two profiles:\n"
            "| Output `DP-3' is missing from the new configuration\n"
            "| [Output HDMI-1] The output is currently enabled, but inactive in the new configuration\n"
            "| Output `VGA-1' is missing from the active configuration\n"
            "\\-\n");
}

}  // namespace
}  // namespace lumaset
