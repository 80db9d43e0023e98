// LumasetException: the one error type through which lumaset reports its own
// failures. It carries a message, an optional cause (any exception), the
// place the failure is attributed to, and whether the user should be asked
// to report a defect. Its text form is what the front end prints.
//
// Thread-safety: plain value; distinct objects may be used from distinct
// threads.
#pragma once

#include <exception>
#include <optional>
#include <source_location>
#include <string>

namespace lumaset {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// For compilers whose standard library cannot offer std::source_location
// (clang 14 with libstdc++ 12, which makes the sanitizer and fuzz builds): the same
// three facts from the compiler's builtins.
class SourceLocation {
 public:
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) noexcept {
    SourceLocation where;
    where.file_ = file;
    where.line_ = line;
    where.function_ = function;
    return where;
  }
  constexpr const char* file_name() const noexcept { return file_; }
  constexpr unsigned line() const noexcept { return line_; }
  constexpr unsigned column() const noexcept { return 0; }
  constexpr const char* function_name() const noexcept { return function_; }

 private:
  const char* file_ = "";
  unsigned line_ = 0;
  const char* function_ = "";
};
#endif

class LumasetException : public std::exception {
 public:
  // Without a cause the error is located at `where`, the statement that
  // raises it. With a cause it is located where the cause was raised, when
  // that is known (a LumasetException cause); otherwise the location stays
  // absent.
  explicit LumasetException(std::string message, std::exception_ptr cause = nullptr,
                            bool report_bug = false,
                            SourceLocation where = SourceLocation::current());

  // The message alone (the text form is text()).
  const char* what() const noexcept override { return message.c_str(); }

  // The full text form: message, location, indented causes, defect-report
  // request. A location whose file is `entry_file` (the path by which the
  // program was started, argument zero; both made absolute) is shown without
  // a file name; an empty `entry_file` matches none.
  std::string text(const std::string& entry_file = "") const;

  std::string message;
  std::exception_ptr original_exception;
  std::optional<unsigned> line;
  std::optional<std::string> file_name;
  bool report_bug = false;

 private:
  // Where this error itself was constructed; causes are located by it.
  unsigned raised_line_ = 0;
  std::string raised_file_;
};

// The text form of any exception: text(entry_file) for a LumasetException,
// what() for other standard exceptions, a fixed text for anything else.
std::string exception_text(const std::exception_ptr& error, const std::string& entry_file = "");

}  // namespace lumaset
