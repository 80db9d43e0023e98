#include "agent/console.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace agent {

namespace {
std::mutex g_console_mu;
}

void print(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::lock_guard<std::mutex> lock(g_console_mu);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

}  // namespace agent
