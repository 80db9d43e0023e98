/*
 * Escapes the line before adding the line end, so that the final newline stays a real one.
 */
#include "agent/error_output.h"

#include <cstdio>
#include <string>

#include "agent/log.h"

namespace agent {

void PrintError(std::string_view line) {
  std::string text = EscapeControlCharacters(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace agent
