// CommandError: a failure while one command message is handled (a missing
// or unusable member, a refused publish, a value that must not reach a
// program). on_message catches it, like every other failure, and answers
// with the console line "not a json!".
//
// Thread-safe: a plain exception type.
#pragma once

#include <stdexcept>

namespace commands {

class CommandError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace commands
