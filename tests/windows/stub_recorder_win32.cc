// Stand-in for a Windows host program in tests: records the arguments it was
// given (without the program name), read from its command line the way every
// Windows program reads it, then exits with STUB_EXIT_STATUS (default 0).
// With STUB_RECORD_FILE the arguments are appended to that file, each ended
// by a NUL and the call by \036; otherwise they go to standard output, each
// ended by a NUL.
//
// A first argument beginning with "--" picks another part instead:
//   --cat            copies standard input to standard output as it comes
//                    (a pipeline's later stage)
//   --hang PIDFILE   starts a helper that holds standard output, writes the
//                    helper's process id to PIDFILE, prints "partial" and hangs
//   --daemon         starts such a helper, prints "started" and its process
//                    id, each on a line, and exits with status 4
//   --sleep          sleeps for a minute (the helper)
#include <cstdio>
#include <cstdlib>
#include <string>

#include <windows.h>
#include <shellapi.h>

#include "platform/append_file.h"
#include "platform/environment_variables.h"
#include "platform/wide_text.h"

namespace {

void Write(const std::string& text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

// A copy of this program with --sleep that inherits our standard handles.
DWORD StartHelper() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring line = L"\"" + std::wstring(self) + L"\" --sleep";
  STARTUPINFOW info{};
  info.cb = sizeof info;
  info.dwFlags = STARTF_USESTDHANDLES;
  info.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  info.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  info.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &info, &pi)) std::exit(126);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

int Cat() {
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &got, nullptr) && got > 0)
    Write(std::string(buf, got));
  return 0;
}

}  // namespace

int main() {
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  std::wstring mode = n >= 2 ? words[1] : L"";
  if (mode == L"--cat") return Cat();
  if (mode == L"--sleep") {
    Sleep(60000);
    return 0;
  }
  if (mode == L"--hang" && n == 3) {
    std::string pid = std::to_string(StartHelper());
    if (!platform::AppendToFile(platform::Narrow(words[2]).c_str(), pid).ok()) return 125;
    Write("partial\n");
    Sleep(60000);
    return 0;
  }
  if (mode == L"--daemon") {
    Write("started\n" + std::to_string(StartHelper()) + "\n");
    return 4;
  }
  std::string record;
  for (int i = 1; i < n; ++i) {
    record += platform::Narrow(words[i]);
    record += '\0';
  }
  auto file = platform::GetEnv("STUB_RECORD_FILE");
  if (file && !file->empty()) {
    record += '\036';
    if (!platform::AppendToFile(file->c_str(), record).ok()) return 125;
  } else {
    Write(record);
  }
  return std::atoi(platform::GetEnvOr("STUB_EXIT_STATUS", "0").c_str());
}
