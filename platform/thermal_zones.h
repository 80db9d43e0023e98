// The thermal zones of <sys_root>/class/thermal: each zone's type (the
// "type" file, "cpu-thermal", "x86_pkg_temp" ...) and its temperature in
// degrees Celsius, in the numeric order of the zones (thermal_zone2 before
// thermal_zone10). Some zones have no hwmon chip of their own (x86_pkg_temp),
// and some boards show their processor's only here. A zone whose
// temperature cannot be read is left out.
//
// Thread-safe: reads the file system only.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ThermalZone {
  std::string type;
  double celsius = 0;
};

std::vector<ThermalZone> ReadThermalZones(const std::string& sys_root);

}  // namespace platform
