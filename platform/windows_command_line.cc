#include "platform/windows_command_line.h"

namespace platform {

std::string QuoteWindowsArgument(const std::string& value) {
  if (!value.empty() && value.find_first_of(" \t\n\v\"") == std::string::npos) return value;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : value) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and the quote escaped; before
    // anything else they stand for themselves.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Before the closing quote they are doubled, so that it still closes.
  out.append(backslashes * 2, '\\');
  out += '"';
  return out;
}

std::optional<std::string> WindowsCommandLine(const Argv& argv) {
  if (argv.empty() || argv[0].empty() || argv[0].find('"') != std::string::npos) return std::nullopt;
  std::string line;
  if (argv[0].find_first_of(" \t") == std::string::npos) {
    line = argv[0];
  } else {
    line += '"';
    line += argv[0];
    line += '"';
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    line += ' ';
    line += QuoteWindowsArgument(argv[i]);
  }
  return line;
}

}  // namespace platform
