#include "platform/number_text.h"

#include <charconv>

namespace platform {

// Windows programs link the whole C++ runtime in: its own writer serves, and
// the C runtime's strtod is not exact enough to check printf's digits with.
std::string ShortestScientific(double value) {
  char buf[48];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return std::string(buf, res.ptr);
}

}  // namespace platform
