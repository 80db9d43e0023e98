// Refusing settings that cannot be used, before anything runs: every
// RELAYMON_<NAME> that is set is checked by its row of one table (a port
// number, an IP address, a certificate that needs its key ...). A setting
// without a row takes any text; an unset setting keeps its built-in default,
// which is always usable.
//
// A new setting's check is one row of the table in settings_check.cc.
//
// Thread-safe: pure functions over the lookup they are given.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace agent {

// The value of RELAYMON_<name>, or nothing when it is unset.
using SettingLookup = std::function<std::optional<std::string>(std::string_view name)>;

// One line naming the first unusable setting and its problem, e.g.
//   RELAYMON_MQTT_PORT: "abc" is not a port number (1 to 65535)
// or nothing when every setting can be used.
std::optional<std::string> FindUnusableSetting(const SettingLookup& lookup);

}  // namespace agent
