// Profile detection and comparison: which stored profiles fit the monitors
// connected now (best first), renaming profile outputs by EDID, whether a
// profile is the active layout, and a report of how two layouts differ.
//
// Thread-safety: pure functions over values, apart from their output streams.
#pragma once

#include <iostream>
#include <string>
#include <vector>

#include "lumaset/configuration.h"
#include "lumaset/profile_store.h"

namespace lumaset {

// The names of the fitting profiles, highest closeness first, ProfileSet
// order among equals. Throws std::runtime_error for an EDID pattern with more
// than one "*".
std::vector<std::string> find_profiles(const Configuration& current, const ProfileSet& profiles);

// Renames the outputs of every profile so that each monitor carries its
// current name, reporting "PROFILE: renaming display N to M" lines on `out`.
void update_profiles_edid(ProfileSet& profiles, const Configuration& current,
                          std::ostream& out = std::cout);

// True when `source` (the active layout) already is `target`.
bool is_equal_configuration(const Configuration& source, const Configuration& target);

// Writes the difference report of `active` and `new_config` to `out`;
// nothing when they are equal.
void print_profile_differences(const Configuration& active, const Configuration& new_config,
                               std::ostream& out = std::cout);

}  // namespace lumaset
