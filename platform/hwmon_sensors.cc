/*
 * Walks the numbered hwmon folders and builds, per sensor kind, a list of chips with their
 * sensors. Directory entries are filtered and sorted by number, then each input file is read as an
 * integer and paired with its label. ReadHwmon lists a folder once and takes both kinds from that
 * listing, while ReadTemperatures and ReadFans go through ByChip, which lists the folders for one
 * kind. Unreadable folders and files shorten the result rather than raise an error.
 */
#include "platform/hwmon_sensors.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <optional>

namespace platform {

namespace {

// The number after `prefix` when `name` is prefix + digits + suffix.
std::optional<long long> IndexOf(const std::string& name, const std::string& prefix,
                                 const std::string& suffix) {
  // The size test uses <= so that at least one character is left between prefix and suffix:
  // "temp1_input" leaves "1", while "temp_input" is refused. It also keeps the lengths computed
  // below from going below zero.
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  std::string_view digits(name.data() + prefix.size(), name.size() - prefix.size() - suffix.size());
  long long n = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The number must fill the whole middle part: "hwmon2x" stops at the "x" and is refused, as is a
  // number too large for long long.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  // The pointer closes the directory on every exit and does nothing for a null handle. A folder
  // that cannot be opened gives an empty list, so a chip without a "device" folder needs no
  // special case.
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return out;
  while (dirent* e = readdir(d.get())) out.emplace_back(e->d_name);
  return out;
}

// Numbered entries of `names` named prefix<N>suffix, in numeric order.
std::vector<std::pair<long long, std::string>> Numbered(const std::vector<std::string>& names,
                                                        const std::string& prefix, const std::string& suffix) {
  std::vector<std::pair<long long, std::string>> out;
  for (const auto& name : names)
    if (auto n = IndexOf(name, prefix, suffix)) out.emplace_back(*n, name);
  // Pairs compare by number first, which puts hwmon2 before hwmon10; sorted as text they would
  // come the other way round.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::pair<long long, std::string>> Numbered(const std::string& dir, const std::string& prefix,
                                                        const std::string& suffix) {
  return Numbered(Entries(dir), prefix, suffix);
}

std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // A line of blanks only becomes an empty string, which differs from nullopt, the answer for a
  // file that cannot be read or has no line.
  auto end = line.find_last_not_of(" \t\r\n");
  line.erase(end == std::string::npos ? 0 : end + 1);
  return line;
}

std::optional<long long> ReadInteger(const std::string& path) {
  auto line = FirstLine(path);
  if (!line) return std::nullopt;
  // from_chars skips no blanks, so leading ones are stepped over here; FirstLine has already cut
  // the trailing ones.
  auto start = line->find_first_not_of(" \t");
  if (start == std::string::npos) return std::nullopt;
  long long v = 0;
  auto [ptr, ec] = std::from_chars(line->data() + start, line->data() + line->size(), v);
  // Text left after the number makes the whole reading fail instead of giving a partial value.
  if (ec != std::errc() || ptr != line->data() + line->size()) return std::nullopt;
  return v;
}

// Walks every chip folder in order; `read` appends the chip's sensors found
// in one folder to the list.
template <typename Sensor, typename ReadFolder>
SensorsByChip<Sensor> ByChip(const std::string& sys_root, ReadFolder read) {
  SensorsByChip<Sensor> out;
  std::string base = sys_root + "/class/hwmon";
  for (const auto& [n, entry] : Numbered(base, "hwmon", "")) {
    std::string dir = base + "/" + entry;
    std::string chip = FirstLine(dir + "/name").value_or("");
    std::vector<Sensor> sensors;
    // Both calls append to the same vector, so sensors of the chip folder come before those of its
    // "device" folder; numeric order holds within each folder.
    read(dir, sensors);
    read(dir + "/device", sensors);  // where older kernels keep them
    if (sensors.empty()) continue;
    // A linear search over a vector keeps chips in the order first met, with later folders of the
    // same name appended to the first one's entry.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == chip; });
    if (it == out.end()) {
      out.emplace_back(chip, std::move(sensors));
    } else {
      it->second.insert(it->second.end(), sensors.begin(), sensors.end());
    }
  }
  return out;
}

void ReadTemperatureFiles(const std::string& dir, const std::vector<std::string>& names,
                          std::vector<TemperatureSensor>& out) {
  for (const auto& [n, entry] : Numbered(names, "temp", "_input")) {
    auto milli = ReadInteger(dir + "/" + entry);
    if (!milli) continue;
    // A missing label file leaves the label empty and the sensor is still kept. The input is in
    // thousandths of a degree: 45500 gives 45.5.
    std::string label = FirstLine(dir + "/temp" + std::to_string(n) + "_label").value_or("");
    out.push_back({label, static_cast<double>(*milli) / 1000.0});
  }
}

void ReadFanFiles(const std::string& dir, const std::vector<std::string>& names, std::vector<FanSensor>& out) {
  for (const auto& [n, entry] : Numbered(names, "fan", "_input")) {
    auto rpm = ReadInteger(dir + "/" + entry);
    if (!rpm) continue;
    std::string label = FirstLine(dir + "/fan" + std::to_string(n) + "_label").value_or("");
    out.push_back({label, *rpm});
  }
}

template <typename Sensor>
void AddChip(SensorsByChip<Sensor>& out, const std::string& chip, std::vector<Sensor> sensors) {
  // A chip without sensors of this kind gets no entry, so one that has only fans is absent from
  // the temperatures.
  if (sensors.empty()) return;
  auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == chip; });
  if (it == out.end()) {
    out.emplace_back(chip, std::move(sensors));
  } else {
    it->second.insert(it->second.end(), sensors.begin(), sensors.end());
  }
}

}  // namespace

HwmonSensors ReadHwmon(const std::string& sys_root) {
  HwmonSensors out;
  std::string base = sys_root + "/class/hwmon";
  for (const auto& [n, entry] : Numbered(base, "hwmon", "")) {
    std::string dir = base + "/" + entry;
    std::string chip = FirstLine(dir + "/name").value_or("");
    std::vector<TemperatureSensor> temps;
    std::vector<FanSensor> fans;
    // One listing per folder serves both kinds, which spares the second directory read that
    // separate ReadTemperatures and ReadFans calls would make.
    for (const std::string& folder : {dir, dir + "/device"}) {  // older kernels keep them in device/
      const auto names = Entries(folder);
      ReadTemperatureFiles(folder, names, temps);
      ReadFanFiles(folder, names, fans);
    }
    AddChip(out.temperatures, chip, std::move(temps));
    AddChip(out.fans, chip, std::move(fans));
  }
  return out;
}

SensorsByChip<TemperatureSensor> ReadTemperatures(const std::string& sys_root) {
  return ByChip<TemperatureSensor>(sys_root, [](const std::string& dir, std::vector<TemperatureSensor>& out) {
    for (const auto& [n, entry] : Numbered(dir, "temp", "_input")) {
      auto milli = ReadInteger(dir + "/" + entry);
      if (!milli) continue;
      std::string label = FirstLine(dir + "/temp" + std::to_string(n) + "_label").value_or("");
      out.push_back({label, static_cast<double>(*milli) / 1000.0});
    }
  });
}

SensorsByChip<FanSensor> ReadFans(const std::string& sys_root) {
  return ByChip<FanSensor>(sys_root, [](const std::string& dir, std::vector<FanSensor>& out) {
    for (const auto& [n, entry] : Numbered(dir, "fan", "_input")) {
      auto rpm = ReadInteger(dir + "/" + entry);
      if (!rpm) continue;
      std::string label = FirstLine(dir + "/fan" + std::to_string(n) + "_label").value_or("");
      out.push_back({label, *rpm});
    }
  });
}

}  // namespace platform
