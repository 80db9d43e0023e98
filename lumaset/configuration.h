// The shared containers of lumaset's layouts: a Configuration (output name ->
// XrandrOutput, in insertion order), ModeInfo (one listed display mode) and
// ModeTable (output name -> its modes, in xrandr's order).
//
// Thread-safety: plain values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "lumaset/ordered_map.h"
#include "lumaset/xrandr_output.h"

namespace lumaset {

class Configuration : public OrderedMap<XrandrOutput> {
 public:
  // Same output names, equal outputs under each; order does not count.
  friend bool operator==(const Configuration& a, const Configuration& b);
  friend bool operator!=(const Configuration& a, const Configuration& b) { return !(a == b); }
};

struct ModeInfo {
  std::string name;                      // "1920x1080"
  std::optional<std::string> preferred;  // "+preferred" when so marked
  std::string width;                     // decimal digits
  std::string height;
  std::string rate;                      // "60.00"

  friend bool operator==(const ModeInfo&, const ModeInfo&) = default;
};

using ModeTable = OrderedMap<std::vector<ModeInfo>>;

// The output names of `config` in ascending sort_key order, configuration
// order among equal keys.
std::vector<std::string> names_by_sort_key(const Configuration& config);

}  // namespace lumaset
