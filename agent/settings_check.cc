/*
 * Walks the settings table in row order and stops at the first problem; a check gets the lookup to
 * consult other settings.
 */
#include "agent/settings_check.h"

namespace agent {

std::optional<std::string> FindUnusableSetting(const SettingLookup& lookup) {
  for (const SettingRow& row : SettingRows()) {
    if (row.check == nullptr) continue;
    auto value = lookup(row.name);
    if (!value) continue;
    std::string problem = row.check(*value, lookup);
    if (!problem.empty()) return std::string("RELAYMON_") + row.name + ": " + problem;
  }
  return std::nullopt;
}

}  // namespace agent
