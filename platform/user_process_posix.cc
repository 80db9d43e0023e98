#include "platform/user_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

std::vector<gid_t> GroupsOf(const std::string& name, gid_t gid) {
  std::vector<gid_t> groups(64);
  int count = static_cast<int>(groups.size());
  if (getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(name.c_str(), gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<size_t>(count));
  if (std::find(groups.begin(), groups.end(), gid) == groups.end()) groups.push_back(gid);
  return groups;
}

// In the child: ends it before the program ran.
[[noreturn]] void Fail() { _exit(126); }

}  // namespace

std::optional<UserAccount> LookUpUser(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == ERANGE) buf.resize(buf.size() * 2);
  if (result == nullptr) return std::nullopt;
  UserAccount account{pw.pw_name, pw.pw_uid, pw.pw_gid, pw.pw_dir, {}};
  account.groups = GroupsOf(account.name, account.gid);
  return account;
}

UserChild StartAsUser(const std::string& program, const std::vector<std::string>& argv, const UserAccount& account,
                      const std::vector<std::string>& env, bool switch_user) {
  // Everything the child needs is made before the fork.
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const std::vector<gid_t> groups = account.groups;

  // Standard input is a socket: a write to a child that has ended fails
  // instead of raising SIGPIPE in the caller.
  int in[2], out[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
    throw std::runtime_error(std::string("socketpair: ") + std::strerror(errno));
  if (pipe2(out, O_CLOEXEC) != 0) {
    const int saved = errno;
    close(in[0]);
    close(in[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(saved));
  }
  const pid_t pid = fork();
  if (pid == 0) {
    if (setsid() < 0) Fail();
    const int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0 || dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(null_fd, 2) < 0) Fail();
    if (close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 65536; ++fd) close(fd);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);
    if (switch_user) {
      if (setgroups(groups.size(), groups.data()) != 0) Fail();
      if (setresgid(account.gid, account.gid, account.gid) != 0) Fail();
      if (setresuid(account.uid, account.uid, account.uid) != 0) Fail();
    }
    if (chdir(account.home.c_str()) != 0 && chdir("/") != 0) Fail();
    execve(program.c_str(), args.data(), envp.data());
    _exit(127);
  }
  const int fork_errno = errno;
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(fork_errno));
  }
  return {pid, in[1], out[0]};
}

void KillAndReap(const UserChild& child) {
  if (child.pid <= 0) return;
  kill(-child.pid, SIGKILL);  // the child leads its own process group
  kill(child.pid, SIGKILL);
  while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool ReapIfEnded(const UserChild& child) {
  for (;;) {
    const pid_t r = waitpid(child.pid, nullptr, WNOHANG);
    if (r < 0 && errno == EINTR) continue;
    return r == child.pid || (r < 0 && errno == ECHILD);
  }
}

}  // namespace platform
