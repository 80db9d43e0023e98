/*
 * Starts Xorg as a child, learns its display number through a pipe and then polls xrandr until the
 * display answers. Xrandr and ConnectRightOf work on that display from then on. Stop ends and
 * reaps the server, and serves both the destructor and the constructor's failure paths.
 */
#include "tests/support/xorg_server.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/process_runner.h"

namespace testing_support {

namespace {

constexpr const char* DUMMY_DRIVER = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

// Reads the display number that Xorg writes to its -displayfd once it is
// ready; empty when it does not within the time allowed.
std::string ReadDisplayNumber(int fd, std::chrono::seconds allowed) {
  // The number may arrive in pieces and is complete only at the newline: "9" followed by "9\n"
  // gives "99".
  std::string text;
  auto deadline = std::chrono::steady_clock::now() + allowed;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // The time left is worked out anew each round, so partial reads do not extend the deadline.
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (poll(&p, 1, left > 0 ? left : 0) <= 0) break;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.find('\n') != std::string::npos) break;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

bool XorgAvailable() { return access(DUMMY_DRIVER, R_OK) == 0 && access("/usr/bin/Xorg", X_OK) == 0; }

XorgServer::XorgServer() {
  const std::string config = std::string(RELAYMON_TEST_FIXTURES) + "/xorg-dummy.conf";
  const std::string log = dir_.Sub("Xorg.log");
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  // The pipe is made without close-on-exec, so the write end stays open across the exec under this
  // same number.
  std::string fd_text = std::to_string(fds[1]);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    close(fds[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // A process group of its own, so a stop reaches the server whatever it execs.
    setpgid(0, 0);
    execlp("Xorg", "Xorg", "-displayfd", fd_text.c_str(), "-config", config.c_str(), "-noreset",
           "-nolisten", "tcp", "-logfile", log.c_str(), nullptr);
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early ends the read at once instead of
  // after 30 seconds.
  close(fds[1]);
  std::string number = ReadDisplayNumber(fds[0], std::chrono::seconds(30));
  close(fds[0]);
  if (number.empty()) {
    // A constructor that throws does not run the destructor, so the child is stopped by hand.
    Stop();
    throw std::runtime_error("Xorg did not start; see " + log);
  }
  display_ = ":" + number;
  // Up to 300 tries with pauses of 50 ms: 15 seconds, plus the time the xrandr runs take.
  for (int i = 0; i < 300; ++i) {
    if (Xrandr({"-q"}).status == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Stop();
  throw std::runtime_error("xrandr does not answer on " + display_);
}

XorgServer::~XorgServer() { Stop(); }

platform::CaptureResult XorgServer::Xrandr(const std::vector<std::string>& args) const {
  platform::ProcessRunner runner;
  platform::Argv argv{"xrandr", "--display", display_};
  argv.insert(argv.end(), args.begin(), args.end());
  return runner.RunAndCapture(argv);
}

// The mode must be added to the output before it can be enabled. With n = 1, DUMMY1 goes right of
// DUMMY0, so n starts at 1.
void XorgServer::ConnectRightOf(int n, const std::string& mode) {
  const std::string output = "DUMMY" + std::to_string(n);
  auto added = Xrandr({"--addmode", output, mode});
  if (added.status != 0) throw std::runtime_error("xrandr --addmode failed: " + added.output);
  auto enabled = Xrandr({"--output", output, "--mode", mode, "--right-of", "DUMMY" + std::to_string(n - 1)});
  if (enabled.status != 0) throw std::runtime_error("xrandr --output failed: " + enabled.output);
}

void XorgServer::Stop() {
  // Makes a repeated call harmless. It also keeps -1 from reaching kill, where it would signal
  // every process the test may signal.
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  // The process is signalled directly as well, since it may not have entered its own group yet.
  kill(pid_, SIGTERM);
  // Allows 200 rounds of 25 ms, about 5 seconds, for an orderly exit before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  platform::WaitForExit(pid_);
  pid_ = -1;
}

}  // namespace testing_support
