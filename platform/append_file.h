// Appending to a file with one open, one write and one close per call, so
// each piece has been handed to the system when the call returns and no
// descriptor is held in between. A file that cannot be opened or written is
// reported by the result only.
//
// Thread-safe as far as the system's O_APPEND is: callers that need whole
// lines never to mix with another thread's hold their own lock.
#pragma once

#include <string_view>

namespace platform {

// Appends `text` to `path` (UTF-8), creating the file (mode 0644) when absent.
// Returns false when it could not be opened or not wholly written.
bool AppendToFile(const char* path, std::string_view text);

}  // namespace platform
