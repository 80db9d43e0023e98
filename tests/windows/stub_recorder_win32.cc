// Stand-in for a Windows host program in tests: records the arguments it was
// given (without the program name), read from its command line the way every
// Windows program reads it, then exits with STUB_EXIT_STATUS (default 0).
// With STUB_RECORD_FILE the arguments are appended to that file, each ended
// by a NUL and the call by \036; otherwise they go to standard output, each
// ended by a NUL.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>
#include <shellapi.h>

#include "platform/append_file.h"
#include "platform/env.h"
#include "platform/wide_text.h"

int main() {
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  std::string record;
  for (int i = 1; i < n; ++i) {
    record += platform::Narrow(words[i]);
    record += '\0';
  }
  auto file = platform::GetEnv("STUB_RECORD_FILE");
  if (file && !file->empty()) {
    record += '\036';
    if (!platform::AppendToFile(file->c_str(), record)) return 125;
  } else {
    std::fwrite(record.data(), 1, record.size(), stdout);
  }
  return std::atoi(platform::GetEnvOr("STUB_EXIT_STATUS", "0").c_str());
}
