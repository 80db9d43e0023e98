/*
 * Builds the text that users see for a failure and decides which source line it names. The
 * constructor rethrows the cause to learn its type and takes the location from it; text() and
 * exception_text() then call each other down the chain of causes, one level per exception.
 */
#include "lumaset/lumaset_exception.h"

#include <filesystem>

#include "platform/version.h"

namespace lumaset {
namespace {

std::string absolute_text(const std::string& path) {
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  // If the path cannot be made absolute, the comparison uses the text as given.
  return ec ? path : abs.lexically_normal().string();
}

bool is_entry_file(const std::string& file, const std::string& entry_file) {
  return !entry_file.empty() && absolute_text(file) == absolute_text(entry_file);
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
      // The cause's own raising place is used, not its line field: if C wraps B and B wraps A, C
      // shows where B was built while B shows where A was.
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
}

std::string LumasetException::text(const std::string& entry_file) const {
  std::string out = message;
  if (line && *line != 0) {
    out += " (line " + std::to_string(*line);
    if (file_name && !is_entry_file(*file_name, entry_file)) out += "; " + *file_name;
    out += ")";
  }
  if (original_exception) {
    // Each level indents everything below it again, so a cause two levels down starts four spaces
    // in.
    out += ":\n  " + indent_continuations(exception_text(original_exception, entry_file));
  }
  if (report_bug) {
    out +=
        "\nThis appears to be a bug. Please help improving lumaset by reporting it upstream:\n"
        LUMASET_ISSUE_TRACKER
        "\nPlease attach the output of `xrandr --verbose` to your bug report if appropriate.";
  }
  return out;
}

std::string exception_text(const std::exception_ptr& error, const std::string& entry_file) {
  if (!error) return "";
  try {
    // An exception_ptr gives no direct access to its object, so it is rethrown to pick a handler
    // by type; LumasetException must come before its base std::exception.
    std::rethrow_exception(error);
  } catch (const LumasetException& e) {
    return e.text(entry_file);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace lumaset
