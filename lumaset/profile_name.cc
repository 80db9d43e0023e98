/*
 * Checks a profile name rule by rule, the first one broken giving the message, and makes NUL bytes
 * visible for printing.
 */
#include "lumaset/profile_name.h"

namespace lumaset {

std::optional<std::string> profile_name_problem(std::string_view name) {
  if (name.empty()) return "a profile name may not be empty";
  if (name == "." || name == "..") return "a profile name may not be \".\" or \"..\"";
  if (name.find('/') != std::string_view::npos) return "a profile name may not hold \"/\"";
  // System calls take C strings and would cut the name at the NUL.
  if (name.find('\0') != std::string_view::npos) return "a profile name may not hold a NUL character";
  return std::nullopt;
}

std::string shown_profile_name(std::string_view name) {
  std::string shown;
  for (char c : name) {
    if (c == '\0')
      shown += "\\0";
    else
      shown += c;
  }
  return shown;
}

}  // namespace lumaset
