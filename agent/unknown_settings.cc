#include "agent/unknown_settings.h"

#include <algorithm>
#include <set>

#include "agent/settings_table.h"
#include "platform/environment_variables.h"
#include "platform/text.h"

namespace agent {

namespace {

constexpr std::string_view kPrefix = "RELAYMON_";

// Variables of the project's own that are no settings, yet may reach the
// agent's environment: the router service scripts' shell variable (settings.sh)
// and the one ctest gives every test under an emulator.
constexpr std::string_view kNotSettings[] = {"RELAYMON_SETTINGS_HOST", "RELAYMON_TEST_EMULATOR"};

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// How many steps a name of this length may be from a setting to be taken
// for a typo of it.
std::size_t AllowedSteps(std::size_t length) {
  if (length <= 2) return 0;
  return length <= 5 ? 1 : 2;
}

bool IsSetting(std::string_view name) {
  for (const SettingRow& row : SettingRows())
    if (platform::SameVariableName(name, std::string(kPrefix) + row.name)) return true;
  return false;
}

}  // namespace

std::size_t SettingNameDistance(std::string_view a, std::string_view b) {
  // d[i][j]: the distance between the first i characters of a and the first
  // j of b; three rows are enough.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = Upper(a[i - 1]) == Upper(b[j - 1]);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && Upper(a[i - 1]) == Upper(b[j - 2]) && Upper(a[i - 2]) == Upper(b[j - 1]))
        current[j] = std::min(current[j], before[j - 2] + 1);
    }
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> NearestSettingName(std::string_view name) {
  const std::size_t allowed = AllowedSteps(name.size());
  const SettingRow* nearest = nullptr;
  std::size_t best = allowed + 1;
  for (const SettingRow& row : SettingRows()) {
    const std::size_t d = SettingNameDistance(name, row.name);
    if (d < best) {
      best = d;
      nearest = &row;
    }
  }
  if (nearest == nullptr) return std::nullopt;
  return std::string(nearest->name);
}

std::vector<std::string> UnknownSettingWarnings(const std::vector<std::string>& environment) {
  std::set<std::string> unknown;
  for (const std::string& entry : environment) {
    const std::string name = entry.substr(0, entry.find('='));
    if (platform::AsciiLower(name.substr(0, kPrefix.size())) != "relaymon_") continue;  // in any letter case
    if (IsSetting(name)) continue;
    if (std::any_of(std::begin(kNotSettings), std::end(kNotSettings),
                    [&name](std::string_view known) { return platform::SameVariableName(name, known); }))
      continue;
    unknown.insert(name);
  }
  std::vector<std::string> lines;
  for (const std::string& name : unknown) {
    std::string line = "unknown setting " + name;
    if (auto nearest = NearestSettingName(std::string_view(name).substr(kPrefix.size())))
      line += " (did you mean " + std::string(kPrefix) + *nearest + "?)";
    lines.push_back(line);
  }
  return lines;
}

}  // namespace agent
