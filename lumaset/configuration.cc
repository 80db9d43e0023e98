/*
 * Compares two layouts by output name and lists a layout's names by sort key, leaving the layouts
 * unchanged.
 */
#include "lumaset/configuration.h"

#include <algorithm>

namespace lumaset {

bool operator==(const Configuration& a, const Configuration& b) {
  // With equal sizes, finding each name of `a` in `b` also rules out extra names in `b`, so one
  // pass is enough.
  if (a.size() != b.size()) return false;
  for (const auto& [name, output] : a) {
    const XrandrOutput* other = b.get(name);
    if (!other || !(output == *other)) return false;
  }
  return true;
}

std::vector<std::string> names_by_sort_key(const Configuration& config) {
  std::vector<std::pair<double, std::string>> keyed;
  keyed.reserve(config.size());
  for (const auto& [name, output] : config) keyed.emplace_back(output.sort_key(), name);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::string> names;
  names.reserve(keyed.size());
  for (auto& k : keyed) names.push_back(std::move(k.second));
  return names;
}

}  // namespace lumaset
