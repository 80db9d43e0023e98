/*
 * Asks uname afresh for each name; a failed call gives an empty string.
 */
#include "platform/system_name.h"

#include <sys/utsname.h>

namespace platform {

std::string NodeName() {
  utsname u{};
  return uname(&u) == 0 ? u.nodename : "";
}

std::string OperatingSystemName() {
  utsname u{};
  return uname(&u) == 0 ? u.sysname : "";
}

}  // namespace platform
