/*
 * Reads the DNS host name in two steps, a size query and then the read, and gives a fixed system
 * name.
 */
#include "platform/system_name.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

std::string NodeName() {
  DWORD size = 0;
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return "";
  std::wstring name(size, L'\0');
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, name.data(), &size)) return "";
  // The size query counted the ending NUL and the read does not: "nas1" gives 5, then 4.
  name.resize(size);
  return Narrow(name);
}

std::string OperatingSystemName() { return "Windows"; }

}  // namespace platform
