#include "platform/own_executable.h"

#include <windows.h>

#include "platform/wide_text.h"

// On Windows the system names the file it loaded; the /proc link and the
// search path are not used there, and a process is listed under its
// executable's whole file name ("relaymon.exe").
namespace platform {

std::string OwnExecutablePath(const std::string& argv0, const std::string&, const std::optional<std::string>&) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return argv0;
    if (n < path.size()) {
      path.resize(n);
      return Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

std::string KernelProcessName(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string OwnProcessName(const std::string& executable) { return KernelProcessName(executable); }

}  // namespace platform
