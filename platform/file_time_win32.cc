/*
 * Reads and sets file times through Win32, converting between FILETIME ticks and seconds since
 * 1970.
 */
#include "platform/file_time.h"

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

namespace {
// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr unsigned long long kEpochOffset = 116444736000000000ULL;
}  // namespace

double ModificationTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return 0;
  unsigned long long ticks =
      (static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  // The ticks are unsigned, so subtracting from an earlier time would wrap to a huge value.
  if (ticks < kEpochOffset) return 0;
  // Ten million ticks make a second: 15000000 past the offset gives 1.5.
  return static_cast<double>(ticks - kEpochOffset) / 1e7;
}

bool TouchNow(const std::string& path) {
  // The backup flag lets CreateFileW open folders as well as files.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // The first null leaves the creation time as it is.
  bool ok = SetFileTime(h, nullptr, &now, &now) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace platform
