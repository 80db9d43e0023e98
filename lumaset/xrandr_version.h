// The version of the installed xrandr program: asked with "xrandr -v" (its
// standard output, without a shell) through a runner; versions compare as
// dotted numbers (1.3 == 1.3.0, 1.10 > 1.9). Nothing is cached here: a run
// keeps the version it asked in its Context (context.h), so that it asks at
// most once.
//
// Thread-safety: Version is a plain value; ask_xrandr_version is as
// thread-safe as the runner it is given.
#pragma once

#include <compare>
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

// Runs "xrandr -v" with `runner` and reads its version; "1.3.0" when xrandr
// cannot be started or tells no version.
Version ask_xrandr_version(platform::CommandRunner& runner);

}  // namespace lumaset
