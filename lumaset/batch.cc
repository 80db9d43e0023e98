#include "lumaset/batch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

#include <pwd.h>
#include <unistd.h>

#include "lumaset/batch_child.h"
#include "lumaset/lumaset_exception.h"
#include "lumaset/process_environ.h"
#include "lumaset/terminal_text_filter.h"
#include "lumaset/watch_lock.h"
#include "lumaset/x_server_owner.h"

namespace lumaset {

namespace fs = std::filesystem;

namespace {

bool is_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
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

// A display on this machine: nothing before the colon.
bool is_local_display(const std::string& display) { return display.starts_with(":"); }

// The overflow user that files of unmapped owners show.
constexpr uid_t NOBODY_UID = 65534;

// One process that points at a display.
struct Claim {
  uid_t uid;
  SessionEnvironment env;
};

std::vector<Claim> scan_processes(const std::string& proc_root, pid_t dispatcher_pid) {
  std::vector<Claim> claims;
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) throw LumasetException("Failed to list the processes in " + proc_root + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // The owner and the environment are read from one opened file: the
    // process number may go to another user's process meanwhile.
    auto environ_file = ProcessEnviron::open(proc_root + "/" + it->path().filename().string());
    if (!environ_file) continue;
    const uid_t uid = environ_file->owner();
    if (uid < 1000 || uid == NOBODY_UID) continue;
    const ProcessEnviron::Content content = environ_file->read();
    if (content.outcome == ProcessEnviron::Outcome::kTooLarge) {
      std::cout.flush();
      const std::string warning = "Warning: Process " + it->path().filename().string() +
                                  " has an environment of more than 1 MiB; skipped.\n";
      std::cerr << text_for_descriptor(STDERR_FILENO, warning) << std::flush;
      continue;
    }
    if (content.outcome != ProcessEnviron::Outcome::kRead) continue;
    SessionEnvironment env = parse_session_environment(content.bytes);
    auto display = env.find("DISPLAY");
    if (display == env.end() || !is_local_display(display->second)) continue;
    env["LUMASET_BATCH_PID"] = std::to_string(dispatcher_pid);
    env["UID"] = std::to_string(uid);
    claims.push_back({uid, std::move(env)});
  }
  return claims;
}

// The user each display is served for: the only one whose processes claim
// it, else the one whose login session holds it; a display whose owner
// cannot be learned is left out with a warning.
std::map<std::string, uid_t> display_users(const std::vector<Claim>& claims, const BatchFacilities& facilities) {
  std::map<std::string, std::set<uid_t>> claimants;
  for (const auto& claim : claims) claimants[claim.env.at("DISPLAY")].insert(claim.uid);
  std::map<std::string, uid_t> users;
  for (const auto& [display, uids] : claimants) {
    if (uids.size() == 1) {
      users[display] = *uids.begin();
      continue;
    }
    std::optional<uid_t> owner = facilities.display_owner ? facilities.display_owner(display) : std::nullopt;
    if (owner && uids.count(*owner)) {
      users[display] = *owner;
      continue;
    }
    std::cout.flush();
    const std::string warning = "Warning: Display " + display +
                                " is used by processes of several users and no login session shows whose it is; "
                                "skipped.\n";
    std::cerr << text_for_descriptor(STDERR_FILENO, warning) << std::flush;
  }
  return users;
}

std::map<std::string, std::string> read_key_values(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// A display whose session runs lumaset-watch is left to the watcher.
bool left_to_watcher(const SessionEnvironment& env, const BatchFacilities& facilities) {
  if (!facilities.display_watched || !facilities.display_watched(env)) return false;
  std::cout << text_for_descriptor(STDOUT_FILENO, "Display " + env.at("DISPLAY") +
                                                      " is served by lumaset-watch; left alone\n")
            << std::flush;
  return true;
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

std::optional<uid_t> logind_display_owner(const std::string& sessions_root, const std::string& display) {
  std::set<uid_t> owners;
  std::error_code ec;
  for (fs::directory_iterator it(sessions_root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto values = read_key_values(it->path().string());
    std::string session_display = values["DISPLAY"];
    session_display = session_display.substr(0, session_display.find('.'));
    if (session_display != display || values["STATE"] == "closing") continue;
    try {
      size_t used = 0;
      const unsigned long uid = std::stoul(values["UID"], &used);
      if (used == values["UID"].size() && uid <= UINT32_MAX) owners.insert(static_cast<uid_t>(uid));
    } catch (const std::exception&) {
    }
  }
  if (owners.size() != 1) return std::nullopt;
  return *owners.begin();
}

void dispatch_sessions(const std::string& proc_root, pid_t dispatcher_pid,
                       const BatchFacilities& facilities) {
  const std::vector<Claim> claims = scan_processes(proc_root, dispatcher_pid);
  const std::map<std::string, uid_t> users = display_users(claims, facilities);
  auto serves = [&](const Claim& claim) {
    auto user = users.find(claim.env.at("DISPLAY"));
    return user != users.end() && user->second == claim.uid;
  };

  std::set<std::string> X11_displays_done;
  std::vector<std::pair<std::string, SessionEnvironment>> backup_candidates;
  for (const Claim& claim : claims) {
    if (!serves(claim)) continue;
    const std::string& display = claim.env.at("DISPLAY");
    if (!claim.env.count("XAUTHORITY")) {
      auto found = std::find_if(backup_candidates.begin(), backup_candidates.end(),
                                [&](const auto& c) { return c.first == display; });
      if (found != backup_candidates.end())
        found->second = claim.env;
      else
        backup_candidates.emplace_back(display, claim.env);
      continue;
    }
    if (X11_displays_done.count(display)) continue;
    auto user = facilities.lookup_user(claim.uid);
    if (!user) continue;
    if (!left_to_watcher(claim.env, facilities)) facilities.launch(*user, claim.env);
    X11_displays_done.insert(display);
  }

  for (const auto& [display, env] : backup_candidates) {
    if (X11_displays_done.count(display)) continue;
    uid_t uid = static_cast<uid_t>(std::stoul(env.at("UID")));
    auto user = facilities.lookup_user(uid);
    if (!user) continue;
    if (!left_to_watcher(env, facilities)) facilities.launch(*user, env);
    X11_displays_done.insert(display);
  }
}

std::string program_path(const std::string& argv0, const std::string& search_path) {
  if (argv0.find('/') == std::string::npos) {
    // Started through the search path: find the same file again.
    std::stringstream dirs(search_path);
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
      if (dir.empty()) dir = ".";
      std::string candidate = dir + "/" + argv0;
      if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).lexically_normal().string();
    }
  }
  return fs::absolute(argv0).string();
}

BatchFacilities real_batch_facilities(const std::vector<std::string>& argv, const BatchSettings& settings) {
  std::string program = program_path(argv.empty() ? std::string() : argv[0], settings.search_path);
  BatchFacilities f;
  f.lookup_user = user_by_id;
  f.launch = [program, argv, timeout = settings.child_timeout](const UserEntry& user,
                                                               const SessionEnvironment& env) {
    run_batch_child(program, argv, user, env, timeout);
  };
  f.display_owner = [sessions = settings.sessions_root,
                     sockets = settings.x11_sockets_root](const std::string& display) -> std::optional<uid_t> {
    if (auto owner = logind_display_owner(sessions, display)) return owner;
    return x_server_owner(sockets, display);
  };
  f.display_watched = [](const SessionEnvironment& env) {
    const uid_t uid = static_cast<uid_t>(std::stoul(env.at("UID")));
    return watch_lock_held(watch_lock_path(session_runtime_folder(env, uid), env.at("DISPLAY")), uid);
  };
  return f;
}

void dispatch_call_to_sessions(const std::vector<std::string>& argv, const BatchSettings& settings) {
  dispatch_sessions(settings.proc_root, getpid(), real_batch_facilities(argv, settings));
}

}  // namespace lumaset
