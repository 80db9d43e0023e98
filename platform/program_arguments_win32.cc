/*
 * Asks Windows for the command line and splits it; main's argv is used only when the split fails.
 */
#include "platform/program_arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/wide_text.h"

namespace platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &n);
  if (words == nullptr) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Narrow(words[i]));
  // The array and its words are one block, so one call frees both.
  LocalFree(words);
  return out;
}

}  // namespace platform
