#include "platform/account_child.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

namespace platform {

namespace {

std::vector<gid_t> GroupsOf(const Account& account) {
  std::vector<gid_t> groups(64);
  int ngroups = static_cast<int>(groups.size());
  if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &ngroups) < 0) {
    groups.resize(static_cast<size_t>(ngroups));
    if (getgrouplist(account.name.c_str(), account.gid, groups.data(), &ngroups) < 0) ngroups = 0;
  }
  groups.resize(static_cast<size_t>(ngroups));
  return groups;
}

// Closes every descriptor from `first` on.
void CloseFrom(int first) {
  if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
  const long limit = std::min(sysconf(_SC_OPEN_MAX), 65536L);
  for (int fd = first; fd < limit; ++fd) close(fd);
}

// In the child: the failed step and its error on `err_fd`, then the end.
[[noreturn]] void DefaultFailure(int err_fd, const char* what) {
  const char prefix[] = "cannot start the program: ";
  ssize_t ignored = write(err_fd, prefix, sizeof prefix - 1);
  ignored = write(err_fd, what, std::strlen(what));
  ignored = write(err_fd, "\n", 1);
  (void)ignored;
  _exit(127);
}

}  // namespace

long SpawnAsAccount(const std::string& program, const std::vector<std::string>& argv, const Account& account,
                    const std::vector<std::string>& env, int out_fd, int err_fd, AccountChildFailure failed,
                    int in_fd, bool switch_user) {
  // Everything the child needs is prepared before the fork, the failure
  // texts too: the child makes system calls only.
  std::vector<char*> arg_ptrs;
  for (const auto& a : argv) arg_ptrs.push_back(const_cast<char*>(a.c_str()));
  arg_ptrs.push_back(nullptr);
  std::vector<char*> env_ptrs;
  for (const auto& e : env) env_ptrs.push_back(const_cast<char*>(e.c_str()));
  env_ptrs.push_back(nullptr);
  const std::vector<gid_t> groups = GroupsOf(account);
  const uid_t uid = static_cast<uid_t>(account.uid);
  const gid_t gid = static_cast<gid_t>(account.gid);
  // The steps' names with the error's text, for every errno a step can
  // meet, made now: after the fork the child only copies bytes.
  const char* const steps[] = {"setsid", "open /dev/null", "dup2", "setgroups", "setresgid",
                               "setresuid", "chdir", "execve"};
  std::vector<std::string> failure_text;
  for (const char* step : steps) failure_text.push_back(std::string(step) + ": ");
  std::vector<std::string> error_text;
  for (int e = 0; e < 134; ++e) error_text.push_back(std::strerror(e));
  std::string message;
  message.reserve(256);

  const pid_t pid = fork();
  if (pid != 0) return pid;

  // The child.
  auto fail = [&](size_t i) {
    const int e = errno;
    message = failure_text[i];
    if (e >= 0 && static_cast<size_t>(e) < error_text.size()) message.append(error_text[static_cast<size_t>(e)], 0, 128);
    else message += "error";
    if (failed != nullptr) failed(message.c_str());
    DefaultFailure(2, message.c_str());
  };
  if (setsid() < 0) fail(0);
  const int null_fd = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
  if (null_fd < 0) fail(1);
  if (dup2(null_fd, 0) < 0 || dup2(out_fd, 1) < 0 || dup2(err_fd, 2) < 0) fail(2);
  CloseFrom(3);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &standard, nullptr);  // KILL and STOP refuse
  if (switch_user) {
    if (setgroups(groups.size(), groups.data()) != 0) fail(3);
    if (setresgid(gid, gid, gid) != 0) fail(4);
    if (setresuid(uid, uid, uid) != 0) fail(5);
  }
  if (chdir(account.home.c_str()) != 0 && (switch_user || chdir("/") != 0)) fail(6);
  execve(program.c_str(), arg_ptrs.data(), env_ptrs.data());
  fail(7);
  _exit(127);
}

}  // namespace platform
