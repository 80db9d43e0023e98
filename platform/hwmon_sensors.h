// Temperature and fan sensors of the hwmon class (<sys_root>/class/hwmon),
// grouped by chip name (the chip folder's "name" file).
//
// Chips are taken in the numeric order of their folders (hwmon2 before
// hwmon10), sensors of one chip in the numeric order of their index; a chip
// name that several folders share gathers the sensors of all of them. A
// sensor whose input cannot be read is left out. Temperatures are in
// degrees Celsius, fans in revolutions per minute.
//
// Thread-safe: reads the file system only.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct TemperatureSensor {
  std::string label;  // the temp<N>_label text, or empty
  double current = 0;
};

struct FanSensor {
  std::string label;  // the fan<N>_label text, or empty
  long long rpm = 0;
};

template <typename Sensor>
using SensorsByChip = std::vector<std::pair<std::string, std::vector<Sensor>>>;

SensorsByChip<TemperatureSensor> ReadTemperatures(const std::string& sys_root = "/sys");
SensorsByChip<FanSensor> ReadFans(const std::string& sys_root = "/sys");

// Both kinds in one walk of the chips, each file read once.
struct HwmonSensors {
  SensorsByChip<TemperatureSensor> temperatures;
  SensorsByChip<FanSensor> fans;
};
HwmonSensors ReadHwmon(const std::string& sys_root = "/sys");

// The first sensor of `chip`, or nullptr.
template <typename Sensor>
const Sensor* FirstSensor(const SensorsByChip<Sensor>& sensors, const std::string& chip) {
  for (const auto& [name, list] : sensors)
    if (name == chip && !list.empty()) return &list.front();
  return nullptr;
}

}  // namespace platform
