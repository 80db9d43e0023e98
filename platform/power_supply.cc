/*
 * Finds the machine's battery in a sysfs-style tree and reads its figures, each the trimmed first
 * line of a small file. FirstBattery picks a folder, which the caller hands to ReadBattery;
 * nothing is kept between the two calls.
 */
#include "platform/power_supply.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <vector>

#include "platform/text.h"

namespace platform {

namespace {

std::optional<std::string> FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  // An empty file gives nothing, while a blank first line gives an empty text.
  if (!in || !std::getline(in, line)) return std::nullopt;
  return Trim(line);
}

}  // namespace

std::optional<std::string> FirstBattery(const std::string& sys_root) {
  const std::string base = sys_root + "/class/power_supply";
  std::vector<std::string> names;
  {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(base.c_str()), closedir);
    if (!d) return std::nullopt;
    while (dirent* e = readdir(d.get()))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  // readdir promises no order. Names sort as text, so BAT10 comes before BAT2.
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    const std::string folder = base + "/" + name;
    // A missing type rules the entry out, while a missing scope below does not.
    if (FirstLine(folder + "/type") != "Battery") continue;
    if (FirstLine(folder + "/scope") == "Device") continue;  // a peripheral's
    return folder;
  }
  return std::nullopt;
}

BatteryState ReadBattery(const std::string& folder) {
  BatteryState out;
  if (auto text = FirstLine(folder + "/capacity")) {
    long long v = 0;
    auto [ptr, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // The whole text must be a number: "87" is taken, "87%" and "-1" leave the capacity empty. No
    // upper bound is applied.
    if (!text->empty() && ec == std::errc() && ptr == text->data() + text->size() && v >= 0) out.capacity = v;
  }
  if (auto status = FirstLine(folder + "/status")) {
    // "Charging", "Discharging", "Not charging", "Full", "Unknown".
    if (*status == "Charging") out.charging = true;
    else if (*status == "Discharging" || *status == "Not charging" || *status == "Full") out.charging = false;
  }
  return out;
}

}  // namespace platform
