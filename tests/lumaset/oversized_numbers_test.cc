// Numbers in a stored profile too large for the types that hold them: a
// mode size or a position of many digits. They must be refused as values
// that cannot be read (std::invalid_argument with a readable text, which the
// front end reports as an apply failure), not escape as std::out_of_range
// with the library's bare "stoi"/"stod". A listed mode of absurd size is cut
// to what X can hold when parsed, so that the sizes that virtual profiles add
// up and multiply cannot overflow.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "lumaset/apply.h"
#include "lumaset/configuration.h"
#include "lumaset/xrandr_output.h"
#include "lumaset/xrandr_parser.h"
#include "lumaset/virtual_profiles.h"
#include "tests/support/temp_dir.h"

namespace lumaset {
namespace {

Configuration OneOutput(const std::string& mode, const std::string& pos) {
  Configuration config;
  config.insert_or_assign("DP-1", XrandrOutput("DP-1", std::string("00ff"), {{"mode", mode}, {"pos", pos}}));
  return config;
}

TEST(OversizedNumbers, AreRefusedAsUnreadableValues) {
  struct Case {
    const char* name;
    std::string mode;
    std::string pos;
    std::string transform;  // none when empty
    const char* message_start;
  };
  const Case cases[] = {
      {"width beyond int", "99999999999x1080", "0x0", "", "Invalid mode `99999999999x1080'"},
      {"height beyond int", "1920x99999999999", "0x0", "", "Invalid mode `1920x99999999999'"},
      {"position pushing the screen past int", "1920x1080", "2147483000x0", "", "Screen size "},
      {"transform factor past int", "1920x1080", "0x0", "1e300,0,0,0,1,0,0,0,1", "Screen size "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Configuration config = OneOutput(c.mode, c.pos);
    if (!c.transform.empty()) config.get("DP-1")->options["transform"] = c.transform;
    try {
      get_fb_dimensions(config);
      FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << e.what();
    }
  }
  // The largest sizes that fit still give a frame buffer.
  auto fb = get_fb_dimensions(OneOutput("2147483647x1080", "0x0"));
  ASSERT_TRUE(fb.has_value());
  EXPECT_EQ(fb->first, 2147483647);
}

TEST(OversizedNumbers, PositionBeyondDoubleIsAnInvalidPositionInCallOrder) {
  XrandrOutput output("DP-1", std::string("00ff"), {{"mode", std::string("1920x1080")},
                                                     {"pos", std::string(400, '9') + "x0"}});
  try {
    (void)output.sort_key();
    FAIL() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Invalid position `", 0), 0u) << e.what();
  }
}


TEST(OversizedNumbers, ListedModeSizesAreCutWhenParsed) {
  std::string text = testing_support::ReadFile(std::string(RELAYMON_TEST_FIXTURES) + "/xrandr/dummy/two-outputs.txt");
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"width  2048 start", "width  9999999999 start"},
                                 {"height 1536 start", "height 00000000000000000000001536 start"}}) {
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
  }
  const auto [config, modes] = parse_xrandr_output(text, "/nonexistent/lid/*/state");
  const ModeInfo& huge = modes.at("DUMMY0").front();
  EXPECT_EQ(huge.width, "65535");
  EXPECT_EQ(huge.height, "00000000000000000000001536") << "leading zeros are no size";

  // The stacked layout places the second output after the widest mode.
  const Configuration stacked = generate_virtual_profile(config, modes, "horizontal");
  EXPECT_EQ(*stacked.at("DUMMY1").options.at("pos"), "65535x0");
  for (const auto& profile : virtual_profiles) EXPECT_NO_THROW(generate_virtual_profile(config, modes, std::string(profile.name)));
}

}  // namespace
}  // namespace lumaset
