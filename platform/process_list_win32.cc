#include "platform/process_list.h"

#include <windows.h>
#include <tlhelp32.h>

#include "platform/wide_text.h"

namespace platform {

// On Windows the names come from a Toolhelp snapshot of the system's
// processes (the executable's file name, "relaymon.exe"); `proc_root` is not
// used there.
std::vector<std::string> ProcessNames(const std::string&) {
  std::vector<std::string> names;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return names;
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    names.push_back(Narrow(entry.szExeFile));
  CloseHandle(snapshot);
  return names;
}

}  // namespace platform
