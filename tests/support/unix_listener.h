// UnixListener: a listening Unix stream socket made by a child process that
// has taken another user's ids first, so the socket (and its file, for a
// path) is that user's, as an X server's socket is the server's user's.
// Taking another user id needs root.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <string>

#include <sys/types.h>

namespace testing_support {

class UnixListener {
 public:
  // `name` is a path, or "@" and the name for the abstract namespace. Listens
  // once it returns; throws std::runtime_error when it cannot.
  UnixListener(uid_t uid, const std::string& name);
  ~UnixListener();  // the child is killed and reaped; a socket file stays
  UnixListener(const UnixListener&) = delete;
  UnixListener& operator=(const UnixListener&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace testing_support
