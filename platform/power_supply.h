// The batteries of the power_supply class (<sys_root>/class/power_supply):
// which entry is the machine's battery, its charge in percent and whether
// it is charging. Batteries of attached devices (a wireless mouse's, scope
// "Device") are not the machine's. A figure that cannot be read comes back
// empty; nothing here throws for a missing or malformed file.
//
// Thread-safe: reads the file system only.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The folder of the first battery of the machine, in name order (BAT0
// before BAT1); empty when it has none.
std::optional<std::string> FirstBattery(const std::string& sys_root);

struct BatteryState {
  std::optional<long long> capacity;  // "capacity", percent
  std::optional<bool> charging;       // "status" is "Charging"; empty when unreadable or "Unknown"
};

// The state of the battery in `folder` (as FirstBattery gives it).
BatteryState ReadBattery(const std::string& folder);

}  // namespace platform
