/*
 * Turns xrandr property names into option keys and finds table entries by key with a linear scan.
 */
#include "lumaset/properties.h"

#include <cctype>

namespace lumaset {

std::string property_option_key(std::string_view xrandr_name) {
  std::string key(PROPERTY_KEY_PREFIX);
  bool in_run = false;
  for (char c : xrandr_name) {
    unsigned char u = static_cast<unsigned char>(c);
    // A literal "_" is kept and ends the run, so "a _b" gives "x-prop-a__b".
    if (std::isalnum(u) || c == '_') {
      key += static_cast<char>(std::tolower(u));
      in_run = false;
    } else if (!in_run) {
      key += '_';
      in_run = true;
    }
  }
  return key;
}

const Property* find_property(std::string_view key) {
  for (const auto& p : properties) {
    if (p.key == key) return &p;
  }
  return nullptr;
}

}  // namespace lumaset
