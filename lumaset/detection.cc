/*
 * Matches saved profiles against the connected outputs and compares layouts. find_profiles()
 * compares EDIDs under the same output name, so update_profiles_edid(), which renames profile
 * outputs to the names now in use, helps it only when run first. is_equal_configuration() takes a
 * missing output and one that is off as the same, and print_profile_differences() prints no line
 * for such a pair.
 */
#include "lumaset/detection.h"

#include <algorithm>
#include <set>

#include "lumaset/match_asterisk.h"

namespace lumaset {
std::vector<std::string> find_profiles(const Configuration& current, const ProfileSet& profiles) {
  std::vector<std::pair<double, std::string>> fitting;
  for (const auto& [name, record] : profiles) {
    const Configuration& config = record.config;
    bool fits = true;
    const XrandrOutput* last_profile_output = nullptr;
    for (const auto& [output_name, output] : config) {
      // Set before the EDID check, so the ranking below may rest on an output without an EDID.
      last_profile_output = &output;
      if (!output.has_edid()) continue;
      const XrandrOutput* now = current.get(output_name);
      if (!now || !output.edid_equals(*now)) {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    // The reverse check: a profile that names only A does not fit when B is connected too and has
    // an EDID.
    for (const auto& [output_name, output] : current) {
      if (output.has_edid() && !config.contains(output_name)) {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    // An empty profile fits only when nothing is connected; it ranks like an
    // exact match.
    double closeness = 1.0;
    if (last_profile_output) {
      const XrandrOutput* now = current.get(last_profile_output->output);
      const std::string p = last_profile_output->edid.value_or("");
      const std::string c = now && now->edid ? *now->edid : std::string();
      // Only the profile's last output decides the rank, by the higher score of the two argument
      // orders.
      closeness = std::max(match_asterisk(p, c), match_asterisk(c, p));
    }
    fitting.emplace_back(closeness, name);
  }
  std::stable_sort(fitting.begin(), fitting.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> names;
  names.reserve(fitting.size());
  for (auto& f : fitting) names.push_back(std::move(f.second));
  return names;
}

void update_profiles_edid(ProfileSet& profiles, const Configuration& current, std::ostream& out) {
  OrderedMap<std::string> edid_to_name;
  for (const auto& [name, output] : current) {
    // If two outputs share an EDID, the later one's name stays.
    if (output.edid) edid_to_name.insert_or_assign(*output.edid, name);
  }
  for (auto& [profile_name, record] : profiles) {
    Configuration& config = record.config;
    for (const auto& [edid, current_name] : edid_to_name) {
      for (const std::string& n : config.keys()) {
        XrandrOutput* candidate = config.get(n);
        if (!candidate || candidate->edid != edid || n == current_name) continue;
        out << profile_name << ": renaming display " << n << " to " << current_name << std::endl;
        // Copied before its slot is overwritten or erased. Example: the profile has X on DP-1 and
        // Y on DP-2, and X is now on DP-2; X moves to DP-2 and Y takes DP-1, so neither is lost.
        XrandrOutput moved = *candidate;
        if (XrandrOutput* occupant = config.get(current_name)) {
          XrandrOutput swapped = *occupant;
          // The name inside an output must follow its key, since find_profiles() looks up the
          // current output by it.
          swapped.output = n;
          *candidate = std::move(swapped);
        } else {
          config.erase(n);
        }
        moved.output = current_name;
        config.insert_or_assign(current_name, std::move(moved));
      }
    }
  }
}

bool is_equal_configuration(const Configuration& source, const Configuration& target) {
  for (const auto& [name, t] : target) {
    const XrandrOutput* s = source.get(name);
    if (t.is_off()) {
      if (s && !s->is_off()) return false;
    } else if (!s || *s != t) {
      return false;
    }
  }
  // This pass is for outputs that the target lacks: one that is on makes the layouts differ, one
  // that is off does not, although operator== would count it.
  for (const auto& [name, s] : source) {
    const XrandrOutput* t = target.get(name);
    if (s.is_off()) {
      if (t && !t->is_off()) return false;
    } else if (!t) {
      return false;
    }
  }
  return true;
}

void print_profile_differences(const Configuration& active, const Configuration& new_config,
                               std::ostream& out) {
  if (active == new_config) return;
  out << "| Differences between the two profiles:" << std::endl;
  // Merges both name lists, each name once and in sorted order. A name absent from `active` must
  // therefore be in `new_config`, so `n` needs no null check in that branch.
  std::set<std::string> names;
  for (const auto& [name, o] : active) names.insert(name);
  for (const auto& [name, o] : new_config) names.insert(name);
  for (const auto& name : names) {
    const XrandrOutput* a = active.get(name);
    const XrandrOutput* n = new_config.get(name);
    if (!a) {
      if (!n->is_off()) out << "| Output `" << name << "' is missing from the active configuration" << std::endl;
    } else if (!n) {
      if (!a->is_off()) out << "| Output `" << name << "' is missing from the new configuration" << std::endl;
    } else {
      for (const auto& line : a->verbose_diff(*n)) {
        out << "| [Output " << name << "] " << line << std::endl;
      }
    }
  }
  out << "\\-" << std::endl;
}

}  // namespace lumaset
