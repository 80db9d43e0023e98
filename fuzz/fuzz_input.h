// Helpers shared by the fuzz harnesses: cutting one input into NUL-separated
// parts, and sending the programs' console output to the null device so the
// fuzzer's own report stays readable.
//
// Single-threaded: libFuzzer calls a harness from one thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_support {

// Splits the input at NUL bytes into at most `max_parts` parts; the last part
// keeps any further NUL bytes. Missing parts are empty.
inline std::vector<std::string> SplitParts(const uint8_t* data, size_t size, size_t max_parts) {
  std::vector<std::string> parts;
  std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (parts.size() + 1 < max_parts) {
    size_t nul = text.find('\0', start);
    if (nul == std::string::npos) break;
    parts.push_back(text.substr(start, nul - start));
    start = nul + 1;
  }
  parts.push_back(text.substr(start));
  parts.resize(max_parts);
  return parts;
}

// Points standard output (descriptor 1) at /dev/null for the rest of the run.
inline void SilenceStdout() {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::dup2(fd, 1);
    ::close(fd);
  }
}

}  // namespace fuzz_support
