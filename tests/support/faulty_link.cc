/*
 * Builds a private test network by running `ip` and `tc` as child processes, and then breaks it on
 * request. The constructor claims a slot, derives the names and addresses from it, wires the pair
 * and finds out whether netem works; that answer, kept in netem_, picks the path Degrade and
 * HalfOpen take. Both call Restore first, so a new fault replaces the last one instead of adding
 * to it. What has to be undone is held in netem_on_ and line_pid_, which Restore reads and resets;
 * the destructor goes through it too.
 */
#include "tests/support/faulty_link.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_runner.h"

namespace testing_support {

namespace {

platform::CaptureResult Run(const std::vector<std::string>& argv) {
  platform::ProcessRunner runner;
  return runner.RunAndCapture(argv);
}

// Turns a failed command into an exception that carries the command line, its status and its
// output, as in "ip link set rmnf3o up failed (2): ...". Clean-up steps and the netem probe use
// Run instead, because they may fail without harm.
void MustRun(const std::vector<std::string>& argv) {
  auto r = Run(argv);
  if (r.status != 0) {
    std::string line;
    for (const auto& a : argv) line += (line.empty() ? "" : " ") + a;
    throw std::runtime_error(line + " failed (" + std::to_string(r.status) + "): " + r.output);
  }
}

}  // namespace

FaultyLink::FaultyLink() {
  if (geteuid() != 0) throw NoNetworkNamespaces("network namespaces need root");
  std::string last;
  // Slots end at 255 because the number becomes the third octet of the addresses. Making the
  // namespace is also what claims the slot: `ip netns add` fails on a name in use and the loop
  // tries the next one, while a different error ends the search at once.
  for (int s = 1; s < 256 && slot_ < 0; ++s) {
    auto r = Run({"ip", "netns", "add", "relaymon-nf-" + std::to_string(s)});
    if (r.status == 0) slot_ = s;
    else last = r.output;
    // Taken by another test: the error names the existing file.
    if (r.status != 0 && last.find("exists") == std::string::npos) break;
  }
  if (slot_ < 0) throw NoNetworkNamespaces("cannot make a network namespace: " + last);
  const std::string s = std::to_string(slot_);
  netns_ = "relaymon-nf-" + s;
  outer_dev_ = "rmnf" + s + "o";
  inner_dev_ = "rmnf" + s + "i";
  outer_tun_ = "rmnf" + s + "to";
  inner_tun_ = "rmnf" + s + "ti";
  outer_address_ = "198.18." + s + ".1";
  inner_address_ = "198.18." + s + ".2";
  try {
    MustRun({"ip", "link", "add", outer_dev_, "type", "veth", "peer", "name", inner_dev_, "netns", netns_});
    MustRun({"ip", "addr", "add", outer_address_ + "/30", "dev", outer_dev_});
    MustRun({"ip", "link", "set", outer_dev_, "up"});
    MustRun({"ip", "-n", netns_, "link", "set", "lo", "up"});
    MustRun({"ip", "-n", netns_, "addr", "add", inner_address_ + "/30", "dev", inner_dev_});
    MustRun({"ip", "-n", netns_, "link", "set", inner_dev_, "up"});
    MustRun({"ip", "-n", netns_, "route", "add", "default", "via", outer_address_});
    // netem where the kernel has it, unless the delay line is asked for.
    const char* force = std::getenv("RELAYMON_NETFAULT_DELAY_LINE");
    // Any non-empty value, even "0", skips the probe and leaves netem_ false. The probe adds a
    // real qdisc and deletes it again, so the link starts out plain.
    if (force == nullptr || std::string(force).empty()) {
      netem_ = Run({"tc", "qdisc", "add", "dev", outer_dev_, "root", "netem", "delay", "1ms"}).status == 0;
      if (netem_) MustRun({"tc", "qdisc", "del", "dev", outer_dev_, "root"});
    }
  } catch (...) {
    // A constructor that throws gets no destructor call, so the pair and the namespace have to be
    // removed here.
    Run({"ip", "link", "del", outer_dev_});
    Run({"ip", "netns", "del", netns_});
    throw;
  }
}

FaultyLink::~FaultyLink() {
  try {
    Restore();
  } catch (...) {
  }
  // Deleting one end of the pair deletes the other.
  Run({"ip", "link", "del", outer_dev_});
  Run({"ip", "netns", "del", netns_});
}

std::vector<std::string> FaultyLink::Inside(const std::vector<std::string>& argv) const {
  std::vector<std::string> all{"/usr/bin/nsenter", "--net=/run/netns/" + netns_, "--"};
  all.insert(all.end(), argv.begin(), argv.end());
  return all;
}

void FaultyLink::SetUp(bool up) { MustRun({"ip", "link", "set", outer_dev_, up ? "up" : "down"}); }

void FaultyLink::Degrade(int delay_ms, int drop_every) {
  Restore();
  if (netem_) {
    // A delay_ms of 50 and a drop_every of 20 give "delay 50ms loss 5.000000%". Each end gets it,
    // so a round trip takes about 100 ms longer.
    const std::string spec = "delay " + std::to_string(delay_ms) + "ms loss " +
                             std::to_string(100.0 / drop_every) + "%";
    Netem(spec, spec);
    return;
  }
  StartDelayLine({"--delay-ms", std::to_string(delay_ms), "--drop-every", std::to_string(drop_every)});
}

void FaultyLink::HalfOpen(Cut cut) {
  Restore();
  if (netem_) {
    // A qdisc shapes what leaves its device: the inner end sends the
    // namespace's packets, the outer end those sent to it.
    Netem(cut == Cut::kDown ? "loss 100%" : "", cut == Cut::kUp ? "loss 100%" : "");
    return;
  }
  StartDelayLine({"--delay-ms", "0", "--drop-every", "0", "--cut", cut == Cut::kUp ? "up" : "down"});
}

void FaultyLink::Netem(const std::string& spec_outer, const std::string& spec_inner) {
  auto words = [](const std::string& text) {
    std::vector<std::string> w;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find(' ', at);
      if (end == std::string::npos) end = text.size();
      if (end > at) w.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return w;
  };
  // Set before the first command, so that Restore also clears a setup of which only the outer half
  // was made.
  netem_on_ = true;
  if (!spec_outer.empty()) {
    std::vector<std::string> argv{"tc", "qdisc", "add", "dev", outer_dev_, "root", "netem"};
    for (auto& w : words(spec_outer)) argv.push_back(w);
    MustRun(argv);
  }
  if (!spec_inner.empty()) {
    std::vector<std::string> argv{"ip", "netns", "exec", netns_, "tc", "qdisc", "add", "dev", inner_dev_, "root",
                                  "netem"};
    for (auto& w : words(spec_inner)) argv.push_back(w);
    MustRun(argv);
  }
}

void FaultyLink::StartDelayLine(const std::vector<std::string>& options) {
  std::vector<std::string> argv{std::string(RELAYMON_BIN_DIR) + "/netfault_delay_line", "--netns",
                                "/run/netns/" + netns_, "--inner", inner_tun_, "--outer", outer_tun_};
  argv.insert(argv.end(), options.begin(), options.end());
  int in[2], out[2];
  // Close-on-exec keeps the pipe ends out of the program except for the copies dup2 makes as its
  // stdin and stdout. Without it the child would hold the write end of its own stdin and never see
  // it close.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  line_pid_ = fork();
  if (line_pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  // The parent gives up the child's ends. If the child dies early, for instance because execv
  // failed, the read below then sees end of file and start-up fails at once rather than after the
  // ten seconds.
  close(in[0]);
  close(out[1]);
  line_stdin_ = in[1];  // the line ends when the test process does
  // "ready" once both devices exist.
  pollfd p{out[0], POLLIN, 0};
  char buffer[16] = {};
  const bool ready = poll(&p, 1, 10000) == 1 && read(out[0], buffer, sizeof buffer - 1) > 0 &&
                     std::string(buffer).rfind("ready", 0) == 0;
  close(out[0]);
  if (!ready) {
    Restore();
    throw std::runtime_error("the delay line did not start");
  }
  MustRun({"ip", "link", "set", outer_tun_, "up"});
  MustRun({"ip", "-n", netns_, "link", "set", inner_tun_, "up"});
  // Host routes beat the pair's /30: both directions take the detour.
  MustRun({"ip", "route", "add", inner_address_ + "/32", "dev", outer_tun_});
  MustRun({"ip", "-n", netns_, "route", "add", outer_address_ + "/32", "dev", inner_tun_});
}

void FaultyLink::Restore() {
  if (line_pid_ > 0) {
    // The routes go with the devices.
    close(line_stdin_);
    kill(line_pid_, SIGTERM);
    int status;
    // Waits for the exit because the next delay line is given the same device names.
    waitpid(line_pid_, &status, 0);
    line_pid_ = -1;
    line_stdin_ = -1;
  }
  if (netem_on_) {
    netem_on_ = false;
    // Run, not MustRun: HalfOpen puts a qdisc on one end only, so one of these deletions can find
    // nothing to delete.
    Run({"tc", "qdisc", "del", "dev", outer_dev_, "root"});
    Run({"ip", "netns", "exec", netns_, "tc", "qdisc", "del", "dev", inner_dev_, "root"});
  }
}

}  // namespace testing_support
