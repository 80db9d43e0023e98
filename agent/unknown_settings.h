// Names in the environment that look like settings but are none: every
// RELAYMON_<NAME> that is not a row of the settings table (settings_table.h)
// is one warning, naming the nearest setting when one is close, so that a
// typo in a settings file ("RELAYMON_MQTT_PROT") does not go unnoticed while
// the setting it meant keeps its default. The start goes on.
//
// "Close" is the optimal-string-alignment distance (insertions, deletions,
// substitutions and transpositions of neighbours, one step each) between the
// two names after the prefix, letter case aside: at most 2 steps, at most 1
// for a name of 5 characters or less, and none for 2 characters or less, so
// that a short name is not matched to a setting it shares little with.
//
// Thread-safe: pure functions over the table and what they are given.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// One line per unknown RELAYMON_ name in `environment` (NAME=value entries,
// as platform::CurrentEnvironment gives them), in the order of the names:
//   unknown setting RELAYMON_MQTT_PROT (did you mean RELAYMON_MQTT_PORT?)
//   unknown setting RELAYMON_COLOUR
// The prefix is taken in any letter case ("relaymon_mqtt_port" is a typo
// too); the names are compared with the settings as the platform's
// environment compares them (letter case aside on Windows, where
// "relaymon_mqtt_port" is the setting). Values are never part of a line.
std::vector<std::string> UnknownSettingWarnings(const std::vector<std::string>& environment);

// The setting nearest to `name` (without the RELAYMON_ prefix) when one is
// close, by its name without the prefix; the first of the table's order
// among equally near ones.
std::optional<std::string> NearestSettingName(std::string_view name);

// The optimal-string-alignment distance between `a` and `b`, letter case
// aside (ASCII).
std::size_t SettingNameDistance(std::string_view a, std::string_view b);

}  // namespace agent
