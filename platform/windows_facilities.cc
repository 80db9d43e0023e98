/*
 * Answers registry calls as if the key were absent, whatever the arguments, and prints a message
 * box as one "title: text" entry, ignoring its style and reporting it as shown.
 */
#include <cstdio>

#include "platform/windows_facilities.h"

namespace platform {

bool NoWindowsFacilities::OpenUserKey(const std::string&, bool) { return false; }

std::optional<RegistryValue> NoWindowsFacilities::ReadUserValue(const std::string&,
                                                                const std::string&) {
  return std::nullopt;
}

bool NoWindowsFacilities::ShowMessageBox(const std::string& text, const std::string& title,
                                         unsigned) {
  std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
  return true;
}

}  // namespace platform
