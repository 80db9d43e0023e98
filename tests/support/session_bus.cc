/*
 * Creates a throwaway system account and runs a private D-Bus session whose programs are children
 * of the test process. The SessionBus constructor settles the folder, the address and the
 * configuration before it starts the daemon, and later programs find the bus through the address
 * in their environment. Spawn starts the long-lived programs, whose ids are kept in children_ for
 * the destructor to end; RunAsUser runs short commands and collects their output. Both read the
 * TestUser through a plain pointer, so it must outlive their use.
 */
#include "tests/support/session_bus.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process_runner.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

bool Executable(const char* path) { return access(path, X_OK) == 0; }

// Waits until `ready` holds, at most `seconds`.
template <typename Ready>
bool WaitFor(Ready ready, int seconds = 15) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last check, so a condition that came true during the final sleep still counts.
  return ready();
}

}  // namespace

TestUser::TestUser(const std::string& prefix) {
  if (!Executable("/usr/sbin/useradd")) throw std::runtime_error("useradd is not installed");
  // The remainder keeps the number to five digits at most: process 1234567 gives 34567.
  name_ = prefix + std::to_string(getpid() % 100000);
  home_ = dir_.Sub("home");
  platform::ProcessRunner runner;
  runner.RunAndCapture({"/usr/sbin/userdel", name_});  // a leftover of a killed run
  // -M leaves the home folder unmade; it is created and handed over below, once the new ids are
  // known.
  auto added = runner.RunAndCapture({"/usr/sbin/useradd", "-M", "-d", home_, "-s", "/bin/sh", name_});
  if (added.status != 0) throw std::runtime_error("useradd failed: " + added.output);
  // getpwnam returns a pointer to static storage that a later lookup may overwrite, so the ids are
  // copied out at once.
  passwd* pw = getpwnam(name_.c_str());
  if (pw == nullptr) throw std::runtime_error("the new user is not in the user database");
  uid_ = pw->pw_uid;
  gid_ = pw->pw_gid;
  fs::create_directories(home_);
  if (chown(home_.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot give the user its home");
}

TestUser::~TestUser() {
  platform::ProcessRunner runner;
  // The home folder needs no removal here: it lies in dir_, which is destroyed after this body.
  runner.RunAndCapture({"/usr/sbin/userdel", name_});
}

bool SessionBusAvailable(bool server) {
  return Executable("/usr/bin/dbus-daemon") && Executable("/usr/bin/dbus-send") &&
         (!server || (Executable("/usr/bin/dunst") && Executable("/usr/bin/dunstctl")));
}

SessionBus::SessionBus(const TestUser* user) : user_(user) {
  runtime_dir_ = dir_.Sub("run");
  fs::create_directories(runtime_dir_);
  chmod(runtime_dir_.c_str(), 0700);
  // The daemon creates its socket after dropping to the user's ids, and the runtime folder's mode
  // 0700 admits its owner alone, so the folder must belong to that user.
  if (user_ && (chown(dir_.path().c_str(), user_->uid(), user_->gid()) != 0 ||
                chown(runtime_dir_.c_str(), user_->uid(), user_->gid()) != 0))
    throw std::runtime_error("cannot give the bus folder to its user");
  const std::string socket = runtime_dir_ + "/bus";
  address_ = "unix:path=" + socket;
  // A bus of its own rules: no service activation, so that a server
  // installed on this machine never starts by itself.
  const std::string config = dir_.Sub("bus.conf");
  WriteFile(config,
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n  <type>session</type>\n  <listen>" +
                address_ +
                "</listen>\n"
                "  <auth>EXTERNAL</auth>\n"
                "  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n");
  // With --nofork the daemon keeps the process id that Spawn returned, which the destructor needs
  // to kill and reap it.
  children_.push_back(Spawn({"/usr/bin/dbus-daemon", "--nofork", "--config-file=" + config}, {}));
  if (!WaitFor([&] { return fs::exists(socket); })) throw std::runtime_error("dbus-daemon did not start");
}

SessionBus::~SessionBus() {
  // Newest first, so the bus daemon, started first, goes last. SIGKILL cannot be caught, so the
  // wait that reaps each child ends.
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    kill(*it, SIGKILL);
    waitpid(*it, nullptr, 0);
  }
}

pid_t SessionBus::Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) const {
  // The environment is built from nothing: variables of the test process, such as its own bus
  // address, do not reach the child.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + address_,
                                  "XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + (user_ ? user_->home() : dir_.path())};
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  // Both arrays point into strings of argv and env, which must stay unchanged until execve.
  // Filling them before the fork spares the child allocating memory, which could deadlock if
  // another thread held the allocator's lock.
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    if (user_) {
      gid_t gid = user_->gid();
      // The order matters: once setuid has given up root, the process may no longer change its
      // groups. Status 126 marks a failure here, 127 a failed execve.
      if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(user_->uid()) != 0) _exit(126);
    }
    execve(args[0], args.data(), envp.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  return pid;
}

pid_t SessionBus::StartDunst(const std::string& display, const std::string& pick) {
  const std::string picker = dir_.Sub("pick");
  // The menu lines arrive on standard input, and grep prints the first one holding the text, taken
  // literally. An empty text matches any line, so the first is picked. The text must hold no
  // single quote, as it stands between two in the script.
  WriteFile(picker, "#!/bin/sh\nexec grep -m1 -F -- '" + pick + "'\n", 0755);
  const std::string rc = dir_.Sub("dunstrc");
  // A timeout of 0 keeps notifications of each urgency on display until something closes them, so
  // counts do not change with time.
  WriteFile(rc, "[global]\n    dmenu = " + picker +
                    "\n"
                    "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
                    "[urgency_critical]\n    timeout = 0\n");
  const pid_t pid = Spawn({"/usr/bin/dunst", "-config", rc}, {"DISPLAY=" + display});
  // Recorded before the wait, so the destructor ends dunst even when the wait fails.
  children_.push_back(pid);
  const bool owned = WaitFor([&] {
    return RunAsUser({"/usr/bin/dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                      "string:org.freedesktop.Notifications"})
               .first.find("boolean true") != std::string::npos;
  });
  if (!owned) throw std::runtime_error("dunst did not take its name on the bus");
  return pid;
}

pid_t SessionBus::StartSessionProcess(const std::string& display) {
  // The sleep ends by itself after ten minutes if nothing kills it sooner.
  const pid_t pid = Spawn({"/bin/sleep", "600"}, {"DISPLAY=" + display});
  children_.push_back(pid);
  return pid;
}

std::pair<std::string, int> SessionBus::RunAsUser(const std::vector<std::string>& argv) const {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", "DBUS_SESSION_BUS_ADDRESS=" + address_,
                                  "HOME=" + (user_ ? user_->home() : dir_.path())};
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(out[1], 1);
    dup2(null_fd, 2);
    close(out[0]);
    if (user_) {
      gid_t gid = user_->gid();
      if (setgroups(1, &gid) != 0 || setgid(gid) != 0 || setuid(user_->uid()) != 0) _exit(126);
    }
    execve(args[0], args.data(), envp.data());
    _exit(127);
  }
  // The parent's copy of the write end must go, or the read loop would never see the end of the
  // output.
  close(out[1]);
  std::string output;
  char buf[4096];
  // The pipe is drained before waitpid: a child with more output than the pipe holds would block
  // in its write and never exit.
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A command ended by a signal has no exit status and is reported as 128.
  return {output, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

int SessionBus::DunstCount(const std::string& what) const {
  const std::string out = RunAsUser({"/usr/bin/dunstctl", "count", what}).first;
  try {
    // stoi reads the leading digits and ignores the rest, so "3\n" gives 3; output that does not
    // start with a number throws and becomes -1.
    return std::stoi(out);
  } catch (const std::exception&) {
    return -1;
  }
}

}  // namespace testing_support
