// The system's own text for a Windows error code (GetLastError), as UTF-8
// without the trailing line end; "error <code>" when the system has none.
//
// Thread-safe: pure function. Windows only.
#pragma once

#include <string>

namespace platform {

std::string WindowsErrorText(unsigned long code);

}  // namespace platform
