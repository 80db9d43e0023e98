// A real X server for end-to-end tests: Xorg with the dummy video driver
// (tests/fixtures/xorg-dummy.conf) on a display number of its own choosing
// (-displayfd, so parallel tests never collide), no TCP, its log in a
// temporary folder. The constructor returns once `xrandr` answers; the
// destructor stops the server.
//
// Not thread-safe: one test thread drives it.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "platform/command_runner.h"
#include "tests/support/temp_dir.h"

namespace testing_support {

class XorgServer {
 public:
  XorgServer();  // throws std::runtime_error when the server cannot start
  ~XorgServer();
  XorgServer(const XorgServer&) = delete;
  XorgServer& operator=(const XorgServer&) = delete;

  // ":N"
  const std::string& display() const { return display_; }

  // Runs xrandr against this display with `args`; output and status.
  platform::CaptureResult Xrandr(const std::vector<std::string>& args) const;

  // Connects DUMMY<n> with `mode` placed right of DUMMY<n-1> (the dummy
  // driver has no hot plug; adding a mode and enabling it is the stand-in).
  void ConnectRightOf(int n, const std::string& mode);

  void Stop();

 private:
  TempDir dir_;
  std::string display_;
  pid_t pid_ = -1;
};

// True when Xorg and the dummy driver are installed.
bool XorgAvailable();

}  // namespace testing_support
