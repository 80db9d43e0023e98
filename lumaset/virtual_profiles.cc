/*
 * Computes the built-in layouts by rewriting the output options in a copy of the current
 * configuration. The profile name selects one builder; apart from "off", the builders also read
 * the mode table. They clear an output's old options before setting new ones, and switch off an
 * output that has no mode list or no EDID. The two stacks and "clone-largest" share one placement
 * loop, which sets mode and rate and leaves the position to a callback, while "common" first looks
 * for a size that all listed outputs offer.
 */
#include "lumaset/virtual_profiles.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "lumaset/lumaset_exception.h"
#include "platform/number_text.h"

namespace lumaset {

namespace {

// A mode dimension as a number; the parser hands decimal digits.
long long dimension(const std::string& digits) {
  try {
    size_t used = 0;
    long long value = std::stoll(digits, &used);
    // std::stoll stops at the first non-digit, so "1080i" would pass as 1080 without this check.
    // Text with no number and values out of range throw inside the try and end in the same
    // exception below.
    if (used == digits.size()) return value;
  } catch (const std::exception&) {
  }
  throw LumasetException("Mode dimension `" + digits + "' is not a usable number");
}

long long area(const ModeInfo& mode) { return dimension(mode.width) * dimension(mode.height); }

// Eligible outputs have listed modes and an EDID; the others are switched off.
const std::vector<ModeInfo>* eligible_modes(const XrandrOutput& output, const ModeTable& modes) {
  const std::vector<ModeInfo>* listed = modes.get(output.output);
  if (listed == nullptr || !output.has_edid()) return nullptr;
  return listed;
}

// Highest width x height, +1000000 when preferred; the last of equals wins.
const ModeInfo& best_mode(const std::vector<ModeInfo>& listed) {
  // The list must not be empty, since the result is dereferenced unconditionally. A preferred
  // 1920x1080 scores 2073600 + 1000000 = 3073600: it beats a plain 1920x1200 (2304000) but loses
  // to a plain 2560x1440 (3686400).
  const ModeInfo* best = nullptr;
  long long best_score = 0;
  for (const auto& mode : listed) {
    long long score = area(mode) + (mode.preferred ? 1000000 : 0);
    if (best == nullptr || score >= best_score) {
      best = &mode;
      best_score = score;
    }
  }
  return *best;
}

void set_off(XrandrOutput& output) { output.options = {{"off", std::nullopt}}; }

// Empties the output's options and returns the modes it may take; switches it
// off and returns nothing when it may take none.
const std::vector<ModeInfo>* reset_to_eligible(XrandrOutput& output, const ModeTable& modes) {
  output.options.clear();
  const std::vector<ModeInfo>* listed = eligible_modes(output, modes);
  if (listed == nullptr) set_off(output);
  return listed;
}

void build_off(Configuration& copy) {
  for (auto& [name, output] : copy) set_off(output);
}

void build_common(Configuration& copy, const ModeTable& modes) {
  // An empty table would otherwise leave no common size and return the layout unchanged, without
  // telling the caller.
  if (modes.empty()) throw LumasetException("No output lists a display mode; cannot find a common resolution");
  using Size = std::pair<std::string, std::string>;
  std::vector<Size> common;  // in the first output's listing order
  bool first = true;
  for (const auto& [name, listed] : modes) {
    // Stays empty for an output that is missing from the copy or has no EDID, and then no size
    // remains common.
    std::set<Size> sizes;
    const XrandrOutput* output = copy.get(name);
    if (output != nullptr && output->has_edid())
      for (const auto& mode : listed) sizes.emplace(mode.width, mode.height);
    if (first) {
      for (const auto& mode : listed) {
        Size size{mode.width, mode.height};
        // The search skips a size already taken, as when one resolution is listed at several
        // rates.
        if (sizes.count(size) && std::find(common.begin(), common.end(), size) == common.end())
          common.push_back(size);
      }
      first = false;
    } else {
      std::erase_if(common, [&](const Size& s) { return !sizes.count(s); });
    }
  }
  // With no shared size the copy goes back as it came, because no output has been reset yet.
  if (common.empty()) return;
  const Size* chosen = nullptr;
  long long chosen_area = -1;
  for (const auto& size : common) {
    long long a = dimension(size.first) * dimension(size.second);
    // The strict comparison keeps the earlier of two sizes with equal area.
    if (a > chosen_area) {
      chosen = &size;
      chosen_area = a;
    }
  }
  for (auto& [name, output] : copy) {
    const std::vector<ModeInfo>* listed = reset_to_eligible(output, modes);
    if (listed == nullptr) continue;
    std::vector<ModeInfo> ordered = *listed;
    // Works on a copy because the mode table is const. Preferred modes move to the front and
    // listing order holds otherwise, so the first match below is a preferred one if the chosen
    // size has any.
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const ModeInfo& m) { return m.preferred.has_value(); });
    for (const auto& mode : ordered) {
      if (mode.width == chosen->first && mode.height == chosen->second) {
        output.options["mode"] = mode.name;
        output.options["pos"] = "0x0";
        break;
      }
    }
  }
}

// Empties every output's options, switches off the outputs that are not
// eligible and places each eligible one at its best mode with `place`.
template <typename Place>
void place_at_best_modes(Configuration& copy, const ModeTable& modes, Place place) {
  for (auto& [name, output] : copy) {
    const std::vector<ModeInfo>* listed = reset_to_eligible(output, modes);
    if (listed == nullptr) continue;
    const ModeInfo& mode = best_mode(*listed);
    output.options["mode"] = mode.name;
    output.options["rate"] = mode.rate;
    place(output, mode);
  }
}

void build_stack(Configuration& copy, const ModeTable& modes, bool horizontal) {
  long long offset = 0;
  // Outputs follow the configuration's order, and those switched off take no space. Widths 1920
  // and 1280 side by side give "0x0" and "1920x0"; the offset grows only after the position is
  // written.
  place_at_best_modes(copy, modes, [&](XrandrOutput& output, const ModeInfo& mode) {
    output.options["pos"] = horizontal ? std::to_string(offset) + "x0" : "0x" + std::to_string(offset);
    offset += dimension(horizontal ? mode.width : mode.height);
  });
}

void build_clone_largest(Configuration& copy, const ModeTable& modes) {
  const ModeInfo* largest = nullptr;
  long long largest_area = -1;
  for (const auto& [name, listed] : modes) {
    if (listed.empty()) continue;
    long long a = area(listed.front());
    if (a > largest_area) {
      largest = &listed.front();
      largest_area = a;
    }
  }
  if (largest == nullptr)
    throw LumasetException("No output lists a display mode; cannot find the largest resolution");
  // Doubles keep the ratios below from being truncated by integer division.
  const double LW = static_cast<double>(dimension(largest->width));
  const double LH = static_cast<double>(dimension(largest->height));
  place_at_best_modes(copy, modes, [&](XrandrOutput& output, const ModeInfo& mode) {
    const double MW = static_cast<double>(dimension(mode.width));
    const double MH = static_cast<double>(dimension(mode.height));
    output.options["pos"] = "0x0";
    // The larger ratio makes the scaled mode cover the whole largest area, and x and y split the
    // surplus evenly. With 1920x1080 as largest and a 1280x1024 mode, s is max(1.5, 1.05) = 1.5,
    // the scaled height is 1536 and y is (1536 - 1080) / -2 = -228.
    double s = std::max(LW / MW, LH / MH);
    double x = (MW * s - LW) / -2;
    double y = (MH * s - LH) / -2;
    const std::string scale = platform::FormatNumber(s);
    output.options["transform"] = scale + ",0," + platform::FormatNumber(x) + ",0," + scale + "," +
                                  platform::FormatNumber(y) + ",0,0,1";
  });
}

}  // namespace

bool is_virtual_profile(const std::string& name) {
  return std::any_of(virtual_profiles.begin(), virtual_profiles.end(),
                     [&](const VirtualProfile& p) { return p.name == name; });
}

Configuration generate_virtual_profile(const Configuration& configuration, const ModeTable& modes,
                                       const std::string& profile_name) {
  Configuration copy = configuration;
  if (profile_name == "off")
    build_off(copy);
  else if (profile_name == "common")
    build_common(copy, modes);
  else if (profile_name == "horizontal")
    build_stack(copy, modes, true);
  else if (profile_name == "vertical")
    build_stack(copy, modes, false);
  else if (profile_name == "clone-largest")
    build_clone_largest(copy, modes);
  return copy;
}

}  // namespace lumaset
