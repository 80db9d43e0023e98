// The agent's settings: every broker parameter, topic root, host address and
// every program or file path the agent uses, each with its built-in default
// (settings_values.h) and overridable from the environment as
// RELAYMON_<NAME>, read by the rows of one table (settings_table.h).
//
// The settings are fixed once at start-up (LoadSettings) before the network
// thread exists, carried by the agent's Env and read without a lock
// afterwards. The functions are thread-safe: pure functions over what they
// are given.
#pragma once

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "agent/broker_list.h"
#include "agent/settings_values.h"
#include "platform/version.h"

namespace agent {

inline constexpr const char* VERSION = platform::RELAYMON_VERSION;  // agent version, logged
inline constexpr const char* VERS = "1.3";        // version announced to the broker

// Whether the last will is published retained: RETAIN_WILL when set, else
// whether discovery is on. A retained will lets a subscriber that arrives
// after the machine died read "off" rather than the retained "on".
bool RetainsWill(const Settings& s);

// A setting that cannot be used; what() is one line naming it and its problem.
class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Looks up one variable of the process environment ("RELAYMON_MQTT_HOST").
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The log's path when LOG_PATH is not set: on Windows
// "c:\Program Files\tobryn\tobryn.log"; elsewhere in a folder that only the
// agent's user may write, so that no other local user can create the log
// first: for the superuser "/var/log/relaymon/relaymon.log", for another user
// "$XDG_STATE_HOME/relaymon/relaymon.log", else
// "$HOME/.local/state/relaymon/relaymon.log" (variables read through
// `lookup`; a relative path counts as unset), and the superuser's when
// neither is set.
std::string DefaultLogPath(const std::string& os_name, bool superuser, const EnvironmentLookup& lookup);

// The command file's path when COMMAND_FILE is not set:
// "/etc/relaymon/commands.conf"; on Windows "commands.conf" in
// %LOCALAPPDATA%\relaymon, beside the settings the installer writes there
// ("c:\Program Files\tobryn\commands.conf" when LOCALAPPDATA is unusable).
std::string DefaultCommandFilePath(const std::string& os_name, const EnvironmentLookup& lookup);

// The brokers of MQTT_HOST with their ports, in order. REQUIRES: the
// settings passed their check (LoadSettings), or are the built-in ones.
std::vector<BrokerEndpoint> Brokers(const Settings& s);

// Reads the settings from the environment (through `lookup`), one variable
// per row of the settings table, over the built-in defaults. The derived
// defaults follow from elsewhere: LOG_PATH's from `os_name` (the platform's
// operating-system name) and `superuser` (whether the agent runs as the
// superuser) by DefaultLogPath; SHELL's from the platform; MAIL_NAS_HOST and
// FORWARD_DEST_ADDRESS, unset or empty, take the first broker's host; the
// password is MQTT_PASSWORD_FILE's first line when that is set. Throws
// SettingsError for a setting that cannot be used (settings_check.h),
// std::runtime_error when MQTT_PASSWORD_FILE is set but cannot be read.
Settings LoadSettings(const std::string& os_name, const EnvironmentLookup& lookup, bool superuser);

}  // namespace agent
