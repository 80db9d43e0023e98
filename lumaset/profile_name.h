// The rule for profile names: a profile is one folder directly in a profile
// folder, so its name is one folder entry's name. A name that holds "/",
// holds NUL, is empty, or is "." or ".." would name another place (a folder
// below, the profile folder itself, its parent) and is refused before
// anything is read or written.
//
// Thread-safety: pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumaset {

// Why `name` cannot name a profile ("a profile name may not hold \"/\""), or
// nothing when it can.
std::optional<std::string> profile_name_problem(std::string_view name);

// `name` for a message line: a NUL is shown as "\0".
std::string shown_profile_name(std::string_view name);

}  // namespace lumaset
