// The environment file of one process (<process folder>/environ), opened
// once. Its owner, which decides whether the desktop session finder may
// use the process, and the bytes read from it concern the same file, whatever
// happens to the name in between: reads go through the descriptor opened
// after the folder was opened, never through the path again. Under /proc a
// process number can be taken by another user's process as soon as the first
// one has ended; the opened file stays with the first process (reading it
// after that process ended gives nothing), so one user's environment is never
// handed out as another's.
//
// A process can make its environment as large as it likes (a multi-GiB
// mapping of zero pages costs it nothing), so a read stops at a limit.
//
// POSIX only.
//
// Not thread-safe: one object per thread; it owns its descriptor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <sys/types.h>

namespace platform {

// The most of an environ file that is read.
inline constexpr size_t MAX_ENVIRON_BYTES = size_t{1} << 20;

class ProcessEnviron {
 public:
  // Opens the folder `process_folder` (a symbolic link to a folder is
  // followed, as the process folders of a recorded tree may be links into
  // /proc) and, through it, its "environ" (not followed when it is a link).
  // Nothing when the folder is no folder, "environ" is no regular file, or
  // either cannot be opened (the process ended). Never blocks on a FIFO.
  static std::optional<ProcessEnviron> open(const std::string& process_folder);

  ProcessEnviron(ProcessEnviron&& other) noexcept;
  ProcessEnviron& operator=(ProcessEnviron&& other) noexcept;
  ProcessEnviron(const ProcessEnviron&) = delete;
  ProcessEnviron& operator=(const ProcessEnviron&) = delete;
  ~ProcessEnviron();

  // The owner of the opened file.
  uid_t owner() const { return owner_; }

  // How a read ended.
  enum class Outcome {
    kRead,      // `bytes` is the whole content
    kTooLarge,  // the file holds more than the limit; `bytes` is empty
    kFailed,    // a read error; `bytes` is empty
  };
  struct Content {
    Outcome outcome = Outcome::kFailed;
    std::string bytes;
  };

  // The whole content of the opened file, read from its start, when it holds
  // at most `limit` bytes; past that the read stops after `limit` + 1 bytes.
  Content read(size_t limit = MAX_ENVIRON_BYTES) const;

 private:
  ProcessEnviron(int fd, uid_t owner) : fd_(fd), owner_(owner) {}

  int fd_ = -1;
  uid_t owner_ = 0;
};

}  // namespace platform
