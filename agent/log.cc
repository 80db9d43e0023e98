#include "agent/log.h"

#include <cstdio>
#include <ctime>
#include <mutex>

#include "agent/host_identity.h"
#include "agent/settings.h"
#include "platform/append_file.h"

namespace agent {

namespace {

std::mutex g_log_mu;
bool g_refusal_reported = false;  // GUARDED_BY(g_log_mu): the log is off and stderr was told

// The log lives in a folder others may write to (/tmp by default): never
// follow a link planted there, never write to another user's file.
const platform::AppendPolicy kLogPolicy{/*follow_links=*/false, /*own_file_only=*/true, 0600};

}  // namespace

std::string EscapeControlCharacters(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

std::string FormatLogLine(std::string_view msg, std::string_view svr, bool windows_line_end) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  std::string line = stamp;
  line += " | ";
  line += EscapeControlCharacters(svr);
  line += " | ";
  line += EscapeControlCharacters(msg);
  line += windows_line_end ? "\r\n" : "\n";
  return line;
}

void writeLog(std::string_view msg, std::string_view svr) {
  std::string line = FormatLogLine(msg, svr, host_identity().curos == "Windows");
  const std::string& path = settings().LOG_PATH;
  std::lock_guard<std::mutex> lock(g_log_mu);
  platform::AppendResult r = platform::AppendToFile(path.c_str(), line, kLogPolicy);
  if (r.ok()) {
    g_refusal_reported = false;
  } else if (!g_refusal_reported) {
    g_refusal_reported = true;
    std::fprintf(stderr, "relaymon: the log %s is not written: %s\n", EscapeControlCharacters(path).c_str(),
                 r.error.c_str());
    std::fflush(stderr);
  }
}

}  // namespace agent
