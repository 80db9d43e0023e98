/*
 * Trims one newline from text and quotes a word for the shell, leaving plain words as they are.
 */
#include "platform/command_runner.h"

#include <cctype>
#include <cstring>

namespace platform {

std::string StripOneNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string ShellQuote(const std::string& word) {
  if (word.empty()) return "''";
  bool safe = true;
  for (unsigned char c : word) {
    if (c >= 0x80 || !(std::isalnum(c) || std::strchr("_@%+=:,./-", c) != nullptr)) {
      safe = false;
      break;
    }
  }
  if (safe) return word;
  std::string out = "'";
  for (char c : word) {
    // A single quote cannot stand inside single quotes, so the text closes, adds one in double
    // quotes and reopens: it's becomes 'it'"'"'s'.
    if (c == '\'')
      out += "'\"'\"'";
    else
      out += c;
  }
  out += "'";
  return out;
}

}  // namespace platform
