/*
 * Lists the zone folders first, sorts them by number, then reads each zone's files. A missing base
 * folder gives an empty list, and a missing file reads as an empty line.
 */
#include "platform/thermal_zones.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <memory>

#include "platform/text.h"

namespace platform {

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

}  // namespace

std::vector<ThermalZone> ReadThermalZones(const std::string& sys_root) {
  const std::string base = sys_root + "/class/thermal";
  const std::string prefix = "thermal_zone";
  std::vector<std::pair<long long, std::string>> zones;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(base.c_str()), closedir);
    if (!d) return {};
    while (dirent* e = readdir(d.get())) {
      std::string_view name(e->d_name);
      if (!name.starts_with(prefix)) continue;
      long long n = 0;
      auto digits = name.substr(prefix.size());
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
      // The whole rest of the name must be a number, so "thermal_zone1x" is passed over.
      if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) continue;
      zones.emplace_back(n, std::string(name));
    }
  }
  // Pairs compare by number first, which puts 2 before 10 where the names alone would not.
  std::sort(zones.begin(), zones.end());
  std::vector<ThermalZone> out;
  for (const auto& [n, name] : zones) {
    const std::string folder = base + "/" + name;
    const std::string milli = FirstLine(folder + "/temp");
    long long v = 0;
    auto [ptr, ec] = std::from_chars(milli.data(), milli.data() + milli.size(), v);
    if (milli.empty() || ec != std::errc() || ptr != milli.data() + milli.size()) continue;
    // The file holds thousandths of a degree: "45500" becomes 45.5. A zone without a readable type
    // stays, with an empty type.
    out.push_back({FirstLine(folder + "/type"), static_cast<double>(v) / 1000.0});
  }
  return out;
}

}  // namespace platform
