// Stand-in for a Windows host program in tests: records the arguments it was
// given (without the program name), read from its command line the way every
// Windows program reads it, then exits with STUB_EXIT_STATUS (default 0).
// With STUB_RECORD_FILE the arguments are appended to that file, each ended
// by a NUL and the call by \036; otherwise they go to standard output, each
// ended by a NUL. Called with the one argument --cat it copies its standard
// input to its standard output instead (a pipeline's later stage).
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <io.h>

#include <windows.h>
#include <shellapi.h>

#include "platform/append_file.h"
#include "platform/env.h"
#include "platform/wide_text.h"

int main() {
  // Bytes as they are: no line-end translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  if (n == 2 && std::wstring(words[1]) == L"--cat") {
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, stdin)) > 0;) std::fwrite(buf, 1, got, stdout);
    return 0;
  }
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
