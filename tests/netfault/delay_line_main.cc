// netfault_delay_line: a slow, lossy link between a network namespace and
// this machine, for kernels without the netem queueing discipline. It makes
// two tun devices, OUTER in the namespace it starts in and INNER in the
// namespace whose file is given (/run/netns/NAME), and copies every IP
// packet read from one to the other: each one held DELAY milliseconds, and
// every DROP-th packet of a direction dropped (counted from the first, so a
// run is repeatable). --cut up drops everything read from INNER (the
// namespace's packets), --cut down everything read from OUTER. Routes
// through the two devices are the caller's to make; they vanish with the
// devices when the program ends (SIGTERM, SIGINT, or end of standard input).
// "ready" is printed on standard output once both devices exist.
//
// Usage: netfault_delay_line --netns FILE --inner NAME --outer NAME
//                            [--delay-ms N] [--drop-every N] [--cut up|down]
//
// Single-threaded.
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "netfault_delay_line: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

int OpenTun(const std::string& name) {
  int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) Fail("cannot open /dev/net/tun");
  ifreq req{};
  req.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::snprintf(req.ifr_name, IFNAMSIZ, "%s", name.c_str());
  if (ioctl(fd, TUNSETIFF, &req) != 0) Fail("cannot make the tun device " + name);
  return fd;
}

struct Held {
  Clock::time_point due;
  std::vector<unsigned char> packet;
};

// One direction of the line.
struct Direction {
  int from = -1;
  int to = -1;
  bool cut = false;
  unsigned long long seen = 0;
  std::deque<Held> held;
};

}  // namespace

int main(int argc, char** argv) {
  std::string netns, inner, outer, cut;
  long delay_ms = 300, drop_every = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--netns") netns = value;
    else if (key == "--inner") inner = value;
    else if (key == "--outer") outer = value;
    else if (key == "--delay-ms") delay_ms = std::atol(value.c_str());
    else if (key == "--drop-every") drop_every = std::atol(value.c_str());
    else if (key == "--cut") cut = value;
    else {
      std::fprintf(stderr, "netfault_delay_line: unknown option %s\n", key.c_str());
      return 2;
    }
  }
  if (netns.empty() || inner.empty() || outer.empty() || (argc - 1) % 2 != 0 ||
      (!cut.empty() && cut != "up" && cut != "down")) {
    std::fprintf(stderr,
                 "usage: netfault_delay_line --netns FILE --inner NAME --outer NAME [--delay-ms N] "
                 "[--drop-every N] [--cut up|down]\n");
    return 2;
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  std::signal(SIGPIPE, SIG_IGN);

  const int outer_fd = OpenTun(outer);
  // The inner device is made inside the namespace: a tun device belongs to
  // the namespace its descriptor was opened in.
  const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  const int target = open(netns.c_str(), O_RDONLY | O_CLOEXEC);
  if (home < 0 || target < 0) Fail("cannot open the network namespace " + netns);
  if (setns(target, CLONE_NEWNET) != 0) Fail("cannot enter " + netns);
  const int inner_fd = OpenTun(inner);
  if (setns(home, CLONE_NEWNET) != 0) Fail("cannot return to the own namespace");
  close(home);
  close(target);
  std::printf("ready\n");
  std::fflush(stdout);

  Direction dirs[2];
  dirs[0].from = inner_fd;  // up: the namespace's packets
  dirs[0].to = outer_fd;
  dirs[0].cut = cut == "up";
  dirs[1].from = outer_fd;  // down
  dirs[1].to = inner_fd;
  dirs[1].cut = cut == "down";
  const auto delay = std::chrono::milliseconds(delay_ms);
  std::vector<unsigned char> buffer(65536);

  while (!g_stop) {
    auto now = Clock::now();
    int timeout = 1000;
    for (auto& d : dirs) {
      while (!d.held.empty() && d.held.front().due <= now) {
        // A write the device refuses is a lost packet, as on a real link.
        (void)!write(d.to, d.held.front().packet.data(), d.held.front().packet.size());
        d.held.pop_front();
      }
      if (!d.held.empty()) {
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(d.held.front().due - now).count() + 1;
        if (wait < timeout) timeout = static_cast<int>(wait);
      }
    }
    pollfd fds[3] = {{inner_fd, POLLIN, 0}, {outer_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    int n = poll(fds, 3, timeout);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    if (fds[2].revents & (POLLIN | POLLHUP)) {
      char c;
      if (read(STDIN_FILENO, &c, 1) <= 0) break;
    }
    now = Clock::now();
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      Direction& d = dirs[i];
      for (;;) {
        ssize_t got = read(d.from, buffer.data(), buffer.size());
        if (got <= 0) break;
        ++d.seen;
        if (d.cut || (drop_every > 0 && d.seen % static_cast<unsigned long long>(drop_every) == 0)) continue;
        d.held.push_back({now + delay, std::vector<unsigned char>(buffer.begin(), buffer.begin() + got)});
      }
    }
  }
  return 0;
}
