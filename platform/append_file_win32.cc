#include "platform/append_file.h"

#include <algorithm>

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

bool AppendToFile(const char* path, std::string_view text) {
  // FILE_APPEND_DATA alone: every write lands at the end, as O_APPEND.
  HANDLE h = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  while (done < text.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 30));
    if (!WriteFile(h, text.data() + done, chunk, &n, nullptr) || n == 0) break;
    done += n;
  }
  CloseHandle(h);
  return done == text.size();
}

}  // namespace platform
