// Virtual profiles: the five built-in layouts computed from the current one
// whenever they are loaded ("off", "common", "clone-largest", "horizontal",
// "vertical"). Their names are reserved for saving and removing.
//
// Thread-safety: immutable table and a pure function over values.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "lumaset/configuration.h"

namespace lumaset {

struct VirtualProfile {
  std::string_view name;
  std::string_view description;
};

inline constexpr std::array<VirtualProfile, 5> virtual_profiles = {{
    {"off", "Disable all outputs"},
    {"common", "Clone all connected outputs at the largest common resolution"},
    {"clone-largest",
     "Clone all connected outputs with the largest resolution (scaled down if necessary)"},
    {"horizontal", "Stack all connected outputs horizontally at their largest resolution"},
    {"vertical", "Stack all connected outputs vertically at their largest resolution"},
}};

// True when `name` is one of the virtual profiles.
bool is_virtual_profile(const std::string& name);

// The target layout of virtual profile `profile_name`, built on a deep copy of
// `configuration`; the arguments are not changed. A name outside the table
// gives the copy unchanged. Throws LumasetException for "common" and
// "clone-largest" when no output lists a mode.
Configuration generate_virtual_profile(const Configuration& configuration, const ModeTable& modes,
                                       const std::string& profile_name);

}  // namespace lumaset
