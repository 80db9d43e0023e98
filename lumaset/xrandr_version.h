// The version of the installed xrandr program, asked once per process
// ("xrandr -v", its standard output, without a shell) and cached; versions
// compare as dotted numbers (1.3 == 1.3.0, 1.10 > 1.9). The program that
// starts a run names the runner that asks.
//
// Thread-safety: the cache and the runner are guarded by a mutex; the first
// caller runs xrandr while holding it.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class CommandRunner;
}

namespace lumaset {

class Version {
 public:
  Version() = default;
  // Reads a dotted number; parts that are not numbers (an empty part after
  // a trailing dot) are left out.
  explicit Version(const std::string& text);

  std::string str() const;
  const std::vector<long>& parts() const { return parts_; }

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

 private:
  std::vector<long> parts_;
};

// Finds "xrandr program version" + white space + digits and dots in the
// output of "xrandr -v"; "1.3.0" when there is no such phrase.
Version parse_xrandr_version_text(const std::string& text);

// Names the runner through which the version is asked; the runner must
// outlive every later call (null forgets it).
void set_xrandr_version_runner(platform::CommandRunner* runner);

// The cached version; on the first call it runs "xrandr -v" with `runner`, or
// with the runner named above when `runner` is null. Without any runner the
// version is "1.3.0", as when xrandr cannot be read.
Version xrandr_version(platform::CommandRunner* runner = nullptr);

// For tests: fix the cached value, or (nullopt) forget it so that the next
// call asks xrandr again.
void set_xrandr_version_for_testing(std::optional<Version> version);

}  // namespace lumaset
