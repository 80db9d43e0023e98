#include "lumaset/batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lumaset/lumaset_exception.h"
#include "platform/version.h"

namespace lumaset {

namespace fs = std::filesystem;

namespace {

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The whole file, or nothing when it cannot be read (a process that ended
// while it was examined).
std::optional<std::string> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

std::optional<UserEntry> user_by_id(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == ERANGE) buf.resize(buf.size() * 2);
  if (result == nullptr) return std::nullopt;
  return UserEntry{pw.pw_name, pw.pw_uid, pw.pw_gid, pw.pw_dir};
}

// In the child: a failure before the program could be executed ends it like
// an unexpected failure of a run.
[[noreturn]] void child_failure(const std::string& what) {
  std::string line = "Unhandled exception (" + what +
                     "). Please report this as a bug at " LUMASET_ISSUE_TRACKER ".\n";
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
  abort();
}

std::string errno_text(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

void fork_child_lumaset(const std::string& program, const std::vector<std::string>& argv,
                        const UserEntry& user, const SessionEnvironment& env) {
  std::string display = env.count("DISPLAY") ? env.at("DISPLAY") : "";
  std::cout << "Running lumaset as " << user.name << " for display " << display << std::endl;
  std::fflush(stdout);
  std::fflush(stderr);

  // Everything the child needs is prepared before fork.
  std::vector<std::string> args{program};
  for (size_t i = 1; i < argv.size(); ++i) args.push_back(argv[i]);
  std::vector<char*> arg_ptrs;
  for (auto& a : args) arg_ptrs.push_back(a.data());
  arg_ptrs.push_back(nullptr);
  std::vector<std::string> env_entries;
  for (const auto& [name, value] : env) env_entries.push_back(name + "=" + value);
  std::vector<char*> env_ptrs;
  for (auto& e : env_entries) env_ptrs.push_back(e.data());
  env_ptrs.push_back(nullptr);

  std::vector<gid_t> groups(64);
  int ngroups = static_cast<int>(groups.size());
  if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &ngroups) < 0) {
    groups.resize(static_cast<size_t>(ngroups));
    if (getgrouplist(user.name.c_str(), user.gid, groups.data(), &ngroups) < 0) ngroups = 0;
  }
  groups.resize(static_cast<size_t>(ngroups));

  pid_t pid = fork();
  if (pid < 0) throw LumasetException("Failed to start lumaset for display " + display + ": " + errno_text("fork"));
  if (pid == 0) {
    if (setgroups(groups.size(), groups.data()) != 0) child_failure(errno_text("setgroups"));
    if (setresgid(user.gid, user.gid, user.gid) != 0) child_failure(errno_text("setresgid"));
    if (setresuid(user.uid, user.uid, user.uid) != 0) child_failure(errno_text("setresuid"));
    if (chdir(user.home.c_str()) != 0) child_failure(errno_text("chdir"));
    execve(program.c_str(), arg_ptrs.data(), env_ptrs.data());
    _exit(1);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

SessionEnvironment parse_session_environment(const std::string& bytes) {
  SessionEnvironment env;
  size_t start = 0;
  while (start <= bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::string piece = bytes.substr(start, end - start);
    start = end + 1;
    if (!is_ascii(piece)) continue;
    size_t eq = piece.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = piece.substr(0, eq);
    std::string value = piece.substr(eq + 1);
    if (name == "DISPLAY") {
      size_t dot = value.find('.');
      if (dot != std::string::npos) value = value.substr(0, dot);
    }
    env[name] = value;
  }
  return env;
}

void dispatch_sessions(const std::string& proc_root, pid_t dispatcher_pid,
                       const BatchFacilities& facilities) {
  std::set<std::string> X11_displays_done;
  std::vector<std::pair<std::string, SessionEnvironment>> backup_candidates;

  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) throw LumasetException("Failed to list the processes in " + proc_root + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string process_folder = proc_root + "/" + it->path().filename().string();
    struct stat st {};
    if (stat(process_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    std::string environ_file = process_folder + "/environ";
    if (stat(environ_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    uid_t uid = st.st_uid;
    if (uid < 1000) continue;
    auto bytes = read_bytes(environ_file);
    if (!bytes) continue;
    SessionEnvironment env = parse_session_environment(*bytes);
    if (!env.count("DISPLAY")) continue;
    env["LUMASET_BATCH_PID"] = std::to_string(dispatcher_pid);
    env["UID"] = std::to_string(uid);
    std::string display = env["DISPLAY"];
    if (!env.count("XAUTHORITY")) {
      auto found = std::find_if(backup_candidates.begin(), backup_candidates.end(),
                                [&](const auto& c) { return c.first == display; });
      if (found != backup_candidates.end())
        found->second = env;
      else
        backup_candidates.emplace_back(display, env);
      continue;
    }
    if (X11_displays_done.count(display)) continue;
    auto user = facilities.lookup_user(uid);
    if (!user) continue;
    facilities.launch(*user, env);
    X11_displays_done.insert(display);
  }

  for (const auto& [display, env] : backup_candidates) {
    if (X11_displays_done.count(display)) continue;
    uid_t uid = static_cast<uid_t>(std::stoul(env.at("UID")));
    auto user = facilities.lookup_user(uid);
    if (!user) continue;
    facilities.launch(*user, env);
    X11_displays_done.insert(display);
  }
}

std::string program_path(const std::string& argv0) {
  if (argv0.find('/') == std::string::npos) {
    // Started through the search path: find the same file again.
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    std::stringstream dirs(path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + argv0;
      if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).lexically_normal().string();
    }
  }
  return fs::absolute(argv0).string();
}

BatchFacilities real_batch_facilities(const std::vector<std::string>& argv) {
  std::string program = program_path(argv.empty() ? std::string() : argv[0]);
  BatchFacilities f;
  f.lookup_user = user_by_id;
  f.launch = [program, argv](const UserEntry& user, const SessionEnvironment& env) {
    fork_child_lumaset(program, argv, user, env);
  };
  return f;
}

void dispatch_call_to_sessions(const std::vector<std::string>& argv, const std::string& proc_root) {
  dispatch_sessions(proc_root, getpid(), real_batch_facilities(argv));
}

}  // namespace lumaset
