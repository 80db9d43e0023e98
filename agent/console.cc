/*
 * Joins text and newline before locking, so one write carries the whole line.
 */
#include "agent/console.h"

#include <string>

namespace agent {

void StreamConsole::print(std::string_view line) {
  std::string text(line);
  text += '\n';
  platform::MutexLock lock(mu_);
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fflush(stream_);
}

}  // namespace agent
