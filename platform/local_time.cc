/*
 * Formats the current time using localtime_r, which fills the caller's own tm instead of shared
 * storage.
 */
#include "platform/local_time.h"

#include <ctime>

namespace platform {

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, n);
}

}  // namespace platform
