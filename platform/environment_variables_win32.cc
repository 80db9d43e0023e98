/*
 * Implements the environment lookups on the wide Windows calls, converting names and values from
 * and to UTF-8.
 */
#include "platform/environment_variables.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

std::optional<std::string> GetEnv(const std::string& name) {
  std::wstring wname = Widen(name);
  // A result of 0 can mean unset or empty, and only the last error tells which, so a stale one is
  // cleared first.
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) {
    if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
    return std::string();
  }
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
  // The sizing call counts the terminating null, the second does not: for "abc" 4, then 3, so this
  // trims the terminator.
  value.resize(n);
  return Narrow(value);
}

bool SameVariableName(std::string_view a, std::string_view b) {
  std::wstring wa = Widen(a), wb = Widen(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(), static_cast<int>(wb.size()),
                              TRUE) == CSTR_EQUAL;
}

std::vector<std::string> CurrentEnvironment() {
  std::vector<std::string> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  // Entries lie back to back, each null-terminated; an empty one ends the block.
  for (const wchar_t* e = block; *e != L'\0'; e += wcslen(e) + 1) {
    // Entries that begin with '=' are cmd.exe's per-drive folders, not variables.
    if (*e != L'=') out.push_back(Narrow(e));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

}  // namespace platform
