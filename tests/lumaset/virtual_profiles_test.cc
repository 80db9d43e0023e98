// The built-in layouts computed from the current one.
#include "lumaset/virtual_profiles.h"

#include <gtest/gtest.h>

#include "lumaset/lumaset_exception.h"

namespace lumaset {
namespace {

// Builds small screen layouts by hand, runs generate_virtual_profile on them and compares the
// options each output ends up with. Mode() makes one listed mode, and Layout gathers outputs and
// their modes in the two tables the generator takes. The tests go through the profiles one after
// another and then check what they share: the input stays untouched, and a layout without modes is
// refused with an exception.
ModeInfo Mode(const std::string& w, const std::string& h, bool preferred = false,
              const std::string& rate = "60.00") {
  return ModeInfo{w + "x" + h, preferred ? std::optional<std::string>("+preferred") : std::nullopt, w, h,
                  rate};
}

// Keeps the configuration and the mode table in step under the same output names. The methods
// return the layout itself so that calls can be chained, and a name used twice replaces the
// earlier output.
struct Layout {
  Configuration config;
  ModeTable modes;

  // A connected output in use with the given listed modes.
  Layout& Connected(const std::string& name, std::vector<ModeInfo> listed) {
    // The list must not be empty: its first mode becomes the current one. It is read here, before
    // the list is moved into the mode table.
    config.insert_or_assign(name, XrandrOutput(name, "edid-" + name,
                                               {{"mode", listed.front().name}, {"pos", "0x0"}}));
    modes.insert_or_assign(name, std::move(listed));
    return *this;
  }
  // A disconnected output; `listed` may still hold modes.
  Layout& Disconnected(const std::string& name, std::vector<ModeInfo> listed = {}) {
    config.insert_or_assign(name, XrandrOutput(name, std::nullopt, {{"off", std::nullopt}}));
    // Without modes the output gets no entry at all in the table, not an empty one.
    if (!listed.empty()) modes.insert_or_assign(name, std::move(listed));
    return *this;
  }
};

Options Off() { return {{"off", std::nullopt}}; }

TEST(VirtualProfiles, TableOrderAndNames) {
  std::vector<std::string> names;
  for (const auto& p : virtual_profiles) names.emplace_back(p.name);
  // The order is compared too, so moving or adding a profile in the table means changing this
  // list.
  EXPECT_EQ(names, (std::vector<std::string>{"off", "common", "clone-largest", "horizontal", "vertical"}));
  EXPECT_TRUE(is_virtual_profile("clone-largest"));
  EXPECT_FALSE(is_virtual_profile("docked"));
}

TEST(VirtualProfiles, OffSwitchesEveryOutputOff) {
  Layout l;
  l.Connected("A", {Mode("1920", "1080")}).Connected("B", {Mode("1280", "1024")}).Disconnected("C");
  Configuration result = generate_virtual_profile(l.config, l.modes, "off");
  for (const auto& name : {"A", "B", "C"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(result.at(name).options, Off());
  }
}

TEST(VirtualProfiles, CommonTakesTheLargestSharedResolution) {
  Layout l;
  // 1920x1080 is listed by A alone; of the two sizes both outputs share, 1280x1024 has the larger
  // area. C lists nothing and is switched off without emptying the shared set.
  l.Connected("A", {Mode("1920", "1080"), Mode("1280", "1024"), Mode("1024", "768")})
      .Connected("B", {Mode("1280", "1024", true), Mode("1024", "768")})
      .Disconnected("C");
  Configuration result = generate_virtual_profile(l.config, l.modes, "common");
  Options expected = {{"mode", "1280x1024"}, {"pos", "0x0"}};
  EXPECT_EQ(result.at("A").options, expected);
  EXPECT_EQ(result.at("B").options, expected);
  EXPECT_EQ(result.at("C").options, Off());
}

TEST(VirtualProfiles, CommonPrefersAPreferredModeOfTheChosenSize) {
  Layout l;
  ModeInfo plain = Mode("1280", "1024");
  ModeInfo preferred = Mode("1280", "1024", true);
  // Only the name differs, not width or height, so the result tells which of the two was picked.
  // The plain mode is listed first, so taking the first match would fail.
  preferred.name = "1280x1024_75";
  l.Connected("A", {plain, preferred}).Connected("B", {Mode("1280", "1024")});
  Configuration result = generate_virtual_profile(l.config, l.modes, "common");
  EXPECT_EQ(result.at("A").options.at("mode"), "1280x1024_75");
}

TEST(VirtualProfiles, CommonWithoutSharedResolutionChangesNothing) {
  struct Case {
    const char* name;
    Layout layout;
  };
  Layout disjoint;
  disjoint.Connected("A", {Mode("1920", "1080")}).Connected("B", {Mode("1280", "1024")});
  Layout lid_closed;  // modes listed but the EDID cleared
  lid_closed.Connected("A", {Mode("1920", "1080")}).Connected("eDP-1", {Mode("1920", "1080")});
  // Both outputs still list 1920x1080, so the missing EDID alone is what keeps the profile from
  // applying.
  lid_closed.config.at("eDP-1").edid.reset();
  for (const auto& c : {Case{"no shared mode", disjoint}, Case{"an output without EDID", lid_closed}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(generate_virtual_profile(c.layout.config, c.layout.modes, "common"), c.layout.config);
  }
}

TEST(VirtualProfiles, HorizontalAndVerticalStackEdgeToEdge) {
  Layout l;
  // X stands between A and B to show that a disconnected output takes up no room: B starts right
  // at A's width, 1920, or at its height, 1080.
  l.Connected("A", {Mode("1920", "1080", true), Mode("1280", "720")})
      .Disconnected("X")
      .Connected("B", {Mode("1280", "1024", false, "75.02")});
  Configuration h = generate_virtual_profile(l.config, l.modes, "horizontal");
  EXPECT_EQ(h.at("A").options, (Options{{"mode", "1920x1080"}, {"rate", "60.00"}, {"pos", "0x0"}}));
  EXPECT_EQ(h.at("B").options, (Options{{"mode", "1280x1024"}, {"rate", "75.02"}, {"pos", "1920x0"}}));
  EXPECT_EQ(h.at("X").options, Off());
  Configuration v = generate_virtual_profile(l.config, l.modes, "vertical");
  EXPECT_EQ(v.at("A").options.at("pos"), "0x0");
  EXPECT_EQ(v.at("B").options.at("pos"), "0x1080");
}

TEST(VirtualProfiles, BestModeScoresAreaPlusPreferredBonus) {
  struct Case {
    const char* name;
    std::vector<ModeInfo> listed;
    std::string mode;
  };
  ModeInfo later_equal = Mode("1920", "1080");
  later_equal.name = "1920x1080_b";
  // The areas bound the bonus. 2560x1440 is 1612800 pixels larger than 1920x1080 and must still
  // win, while 1920x1200 is only 230400 larger and must lose, so the bonus has to lie between
  // these two differences.
  const std::vector<Case> cases = {
      {"a larger mode beats the preferred bonus", {Mode("1920", "1080", true), Mode("2560", "1440")}, "2560x1440"},
      {"the bonus wins over a slightly larger mode", {Mode("1920", "1200"), Mode("1920", "1080", true)}, "1920x1080"},
      {"the last of equal scores wins", {Mode("1920", "1080"), later_equal}, "1920x1080_b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l;
    l.Connected("A", c.listed);
    EXPECT_EQ(generate_virtual_profile(l.config, l.modes, "horizontal").at("A").options.at("mode"), c.mode);
  }
}

TEST(VirtualProfiles, CloneLargestScalesToTheLargestFirstMode) {
  struct Case {
    const char* name;
    ModeInfo b_mode;
    std::string a_transform;
    std::string b_transform;
  };
  // The scale is the larger of the two ratios to 1920x1080, used for both axes, and half of what
  // sticks out becomes the offset. For 1280x1024 the ratios are 1.5 and about 1.05; 1024 * 1.5 =
  // 1536 is 456 too high, hence -228.0. For 1366x768 the height decides with 1.40625, and the
  // width of 1920.9375 sticks out by 0.9375, hence -0.46875.
  const std::vector<Case> cases = {
      {"B at 1280x1024", Mode("1280", "1024"), "1.0,0,-0.0,0,1.0,-0.0,0,0,1",
       "1.5,0,-0.0,0,1.5,-228.0,0,0,1"},
      {"B at 1366x768", Mode("1366", "768"), "1.0,0,-0.0,0,1.0,-0.0,0,0,1",
       "1.40625,0,-0.46875,0,1.40625,-0.0,0,0,1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Layout l;
    l.Connected("A", {Mode("1920", "1080")}).Connected("B", {c.b_mode});
    Configuration result = generate_virtual_profile(l.config, l.modes, "clone-largest");
    // Compared as text, so the way numbers are written counts as well, down to the -0.0 of an
    // offset of zero.
    EXPECT_EQ(result.at("A").options.at("transform"), c.a_transform);
    EXPECT_EQ(result.at("B").options.at("transform"), c.b_transform);
    EXPECT_EQ(result.at("B").options.at("pos"), "0x0");
    EXPECT_EQ(result.at("B").options.at("mode"), c.b_mode.name);
    EXPECT_EQ(result.at("B").options.at("rate"), "60.00");
  }
}

TEST(VirtualProfiles, CloneLargestCountsADisconnectedOutputsFirstMode) {
  Layout l;
  l.Connected("A", {Mode("1920", "1080")}).Disconnected("C", {Mode("3840", "2160")});
  Configuration result = generate_virtual_profile(l.config, l.modes, "clone-largest");
  EXPECT_EQ(result.at("C").options, Off());
  // C's 3840x2160 sets the size although C itself stays off, so A is scaled by 3840 / 1920 = 2.
  EXPECT_EQ(result.at("A").options.at("transform"), "2.0,0,-0.0,0,2.0,-0.0,0,0,1");
}

TEST(VirtualProfiles, WorksOnACopyAndKeepsIgnoredOptions) {
  Layout l;
  l.Connected("A", {Mode("1920", "1080")});
  l.config.at("A").set_ignored_options({"gamma"});
  // Copied before the call, so that a change made to the caller's configuration would show.
  const Configuration before = l.config;
  Configuration result = generate_virtual_profile(l.config, l.modes, "off");
  EXPECT_EQ(l.config.at("A").options, before.at("A").options);
  // The profile replaces the options only; the ignored options and the EDID come along from the
  // input.
  EXPECT_EQ(result.at("A").ignored_options, (std::vector<std::string>{"gamma"}));
  EXPECT_EQ(result.at("A").edid, "edid-A");
}

TEST(VirtualProfiles, WithoutAnyListedModeCommonAndCloneLargestFailPlainly) {
  Layout l;
  // A has no listed mode, so the mode table is empty and there is neither a shared nor a largest
  // size to choose.
  l.Disconnected("A");
  for (const char* name : {"common", "clone-largest"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(generate_virtual_profile(l.config, l.modes, name), LumasetException);
  }
}

}  // namespace
}  // namespace lumaset
