/*
 * Has the system allocate the message, copies it out as UTF-8, frees it and trims the end.
 */
#include "platform/windows_error.h"

#include <cctype>

#include <windows.h>

#include "platform/wide_text.h"

namespace platform {

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  // IGNORE_INSERTS leaves marks such as %1 in the text, as no arguments are passed to fill them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n ? Narrow(std::wstring_view(text, n)) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

}  // namespace platform
