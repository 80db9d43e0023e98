/*
 * Scores a text against a pattern by comparing whole strings, or the parts on both sides of the
 * asterisk.
 */
#include "lumaset/match_asterisk.h"

#include <stdexcept>

namespace lumaset {

double match_asterisk(const std::string& pattern, const std::string& data) {
  const auto star = pattern.find('*');
  if (star == std::string::npos) return pattern == data ? 1.0 : 0.0;
  if (pattern.find('*', star + 1) != std::string::npos) {
    throw std::runtime_error("Only patterns with a single asterisk are supported, " + pattern +
                             " is invalid");
  }
  const std::string prefix = pattern.substr(0, star);
  const std::string suffix = pattern.substr(star + 1);
  // The two tests are independent: prefix and suffix may overlap in the data.
  if (!data.starts_with(prefix)) return 0.0;
  if (!data.ends_with(suffix)) return 0.0;
  // The pattern's length counts the asterisk, hence the + 1: "ab*" scores 3/3 = 1 on "ab" and 3/5
  // = 0.6 on "abcd".
  return static_cast<double>(pattern.size()) / static_cast<double>(data.size() + 1);
}

}  // namespace lumaset
