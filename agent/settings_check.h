// Refusing settings that cannot be used, before anything runs: every
// RELAYMON_<NAME> that is set is checked by its row of the settings table
// (a port number, an IP address, a certificate that needs its key ...). A row
// without a check takes any text; an unset setting keeps its built-in
// default, which is always usable.
//
// A new setting's check is part of its row in settings_table.cc.
//
// Thread-safe: pure functions over the lookup they are given.
#pragma once

#include <optional>
#include <string>

#include "agent/settings_table.h"

namespace agent {

// One line naming the first unusable setting (in the order of the table's
// rows) and its problem, e.g.
//   RELAYMON_MQTT_PORT: "abc" is not a port number (1 to 65535)
// or nothing when every setting can be used.
std::optional<std::string> FindUnusableSetting(const SettingLookup& lookup);

}  // namespace agent
