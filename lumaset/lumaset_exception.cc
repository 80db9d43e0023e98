#include "lumaset/lumaset_exception.h"

#include <filesystem>

#include "platform/mutex.h"

#include "platform/version.h"

namespace lumaset {
namespace {

platform::Mutex entry_mu;
std::string entry_file GUARDED_BY(entry_mu);

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

bool is_entry_file(const std::string& file) {
  platform::MutexLock lock(entry_mu);
  return !entry_file.empty() && absolute_text(file) == entry_file;
}

// Inserts two spaces after every newline.
std::string indent_continuations(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    out += c;
    if (c == '\n') out += "  ";
  }
  return out;
}

}  // namespace

LumasetException::LumasetException(std::string message_text, std::exception_ptr cause,
                                   bool report, SourceLocation where)
    : message(std::move(message_text)),
      original_exception(std::move(cause)),
      report_bug(report),
      raised_line_(where.line()),
      raised_file_(where.file_name() ? where.file_name() : "") {
  if (original_exception) {
    try {
      std::rethrow_exception(original_exception);
    } catch (const LumasetException& inner) {
      if (inner.raised_line_ != 0) {
        line = inner.raised_line_;
        if (!inner.raised_file_.empty()) file_name = inner.raised_file_;
      }
    } catch (...) {
      // The raising place of a foreign error is not known.
    }
  } else if (raised_line_ != 0) {
    line = raised_line_;
    if (!raised_file_.empty()) file_name = raised_file_;
  }
  if (file_name && is_entry_file(*file_name)) file_name.reset();
}

std::string LumasetException::text() const {
  std::string out = message;
  if (line && *line != 0) {
    out += " (line " + std::to_string(*line);
    if (file_name) out += "; " + *file_name;
    out += ")";
  }
  if (original_exception) {
    out += ":\n  " + indent_continuations(exception_text(original_exception));
  }
  if (report_bug) {
    out +=
        "\nThis appears to be a bug. Please help improving lumaset by reporting it upstream:\n"
        LUMASET_ISSUE_TRACKER
        "\nPlease attach the output of `xrandr --verbose` to your bug report if appropriate.";
  }
  return out;
}

std::string exception_text(const std::exception_ptr& error) {
  if (!error) return "";
  try {
    std::rethrow_exception(error);
  } catch (const LumasetException& e) {
    return e.text();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

void set_entry_file(const std::string& argv0) {
  std::string abs = argv0.empty() ? "" : absolute_text(argv0);
  platform::MutexLock lock(entry_mu);
  entry_file = abs;
}

}  // namespace lumaset
