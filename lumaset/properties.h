// The output properties that profiles record besides the plain xrandr
// options, in their fixed order, with their option keys ("x-prop-" + the
// property name lower-cased, every run of characters other than letters,
// digits and "_" replaced by one "_").
//
// Thread-safety: immutable data.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lumaset {

struct Property {
  std::string_view xrandr_name;  // as xrandr prints it: "max bpc"
  std::string_view key;          // option key without "x-prop-": "max_bpc"
};

inline constexpr std::array<Property, 11> properties = {{
    {"Colorspace", "colorspace"},
    {"max bpc", "max_bpc"},
    {"aspect ratio", "aspect_ratio"},
    {"Broadcast RGB", "broadcast_rgb"},
    {"audio", "audio"},
    {"non-desktop", "non_desktop"},
    {"TearFree", "tearfree"},
    {"underscan vborder", "underscan_vborder"},
    {"underscan hborder", "underscan_hborder"},
    {"underscan", "underscan"},
    {"scaling mode", "scaling_mode"},
}};

inline constexpr std::string_view PROPERTY_KEY_PREFIX = "x-prop-";

// The option key of a property name: "max bpc" -> "x-prop-max_bpc".
std::string property_option_key(std::string_view xrandr_name);

// The property whose key (without "x-prop-") is `key`, or nullptr.
const Property* find_property(std::string_view key);

}  // namespace lumaset
