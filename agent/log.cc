#include "agent/log.h"

#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "agent/host_identity.h"
#include "agent/settings.h"
#include "platform/append_file.h"

namespace agent {

namespace {
std::mutex g_log_mu;
}

std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = stamp;
  line += " | ";
  line += svr;
  line += " | ";
  line += msg;
  line += windows_line_end ? "\r\n" : "\n";
  return line;
}

void writeLog(std::string_view msg, std::string_view svr) {
  std::string line = FormatLogLine(msg, svr, host_identity().curos == "Windows");
  std::lock_guard<std::mutex> lock(g_log_mu);
  platform::AppendToFile(settings().LOG_PATH.c_str(), line);
}

}  // namespace agent
