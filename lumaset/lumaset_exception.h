// LumasetException: the one error type through which lumaset reports its own
// failures. It carries a message, an optional cause (any exception), the
// place the failure is attributed to, and whether the user should be asked
// to report a defect. Its text form is what the front end prints.
//
// Thread-safety: plain value; distinct objects may be used from distinct
// threads. set_entry_file is meant to be called once at start-up.
#pragma once

#include <exception>
#include <optional>
#include <source_location>
#include <string>

namespace lumaset {

class LumasetException : public std::exception {
 public:
  // Without a cause the error is located at `where`, the statement that
  // raises it. With a cause it is located where the cause was raised, when
  // that is known (a LumasetException cause); otherwise the location stays
  // absent.
  explicit LumasetException(std::string message, std::exception_ptr cause = nullptr,
                            bool report_bug = false,
                            std::source_location where = std::source_location::current());

  // The message alone (the text form is text()).
  const char* what() const noexcept override { return message.c_str(); }

  // The full text form: message, location, indented causes, defect-report
  // request.
  std::string text() const;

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

// The text form of any exception: text() for a LumasetException, what() for
// other standard exceptions, a fixed text for anything else.
std::string exception_text(const std::exception_ptr& error);

// Records the path by which the program was started (argument zero). A
// location whose file is that same file (both made absolute) is shown
// without a file name.
void set_entry_file(const std::string& argv0);

}  // namespace lumaset
