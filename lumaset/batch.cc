/*
 * Finds which user each local X11 display should be served for and launches one child per display.
 * scan_processes turns running processes into claims, display_users settles one user per display,
 * and dispatch_sessions walks the claims twice: first those that carry XAUTHORITY, then the
 * backups without it. A set of finished displays links the two passes and prevents a second
 * launch. Everything that touches the user database, sessions, sockets, locks or children goes
 * through BatchFacilities, which real_batch_facilities fills in.
 */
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
#include "lumaset/terminal_text_filter.h"
#include "lumaset/watch_lock.h"
#include "lumaset/x_server_owner.h"
#include "platform/desktop_sessions.h"

namespace lumaset {

namespace fs = std::filesystem;

namespace {

std::optional<UserEntry> user_by_id(uid_t uid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report, hence the fallback; the buffer then doubles
  // for as long as the entry does not fit.
  std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd pw{};
  passwd* result = nullptr;
  while (getpwuid_r(uid, &pw, buf.data(), buf.size(), &result) == ERANGE) buf.resize(buf.size() * 2);
  // A lookup error other than ERANGE also ends here, as if the user did not exist.
  if (result == nullptr) return std::nullopt;
  return UserEntry{pw.pw_name, pw.pw_uid, pw.pw_gid, pw.pw_dir};
}

// A display on this machine: nothing before the colon.
bool is_local_display(const std::string& display) { return display.starts_with(":"); }

// One process that points at a display.
struct Claim {
  uid_t uid;
  SessionEnvironment env;
};

std::vector<Claim> scan_processes(const std::string& proc_root, pid_t dispatcher_pid) {
  std::vector<Claim> claims;
  std::vector<platform::SessionProcess> processes;
  try {
    processes = platform::ScanSessionProcesses(proc_root, [](const std::string& pid) {
      std::cout.flush();
      const std::string warning =
          "Warning: Process " + pid + " has an environment of more than 1 MiB; skipped.\n";
      std::cerr << text_for_descriptor(STDERR_FILENO, warning) << std::flush;
    });
  } catch (const std::runtime_error& e) {
    throw LumasetException(e.what());
  }
  for (auto& process : processes) {
    SessionEnvironment& env = process.env;
    auto display = env.find("DISPLAY");
    // ":0" passes, "localhost:10" does not. Every claim therefore has a DISPLAY, which later
    // at("DISPLAY") calls rely on.
    if (display == env.end() || !is_local_display(display->second)) continue;
    // These two values replace whatever the process itself had under the same names. UID is read
    // back as a number when a backup is served and when the watch lock is checked.
    env["LUMASET_BATCH_PID"] = std::to_string(dispatcher_pid);
    env["UID"] = std::to_string(process.uid);
    claims.push_back({process.uid, std::move(env)});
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
    // Reached when several users claim the display. The answer counts only if that user is among
    // them: with claims from 1000 and 1001, an owner 1002 leaves the display skipped.
    std::optional<uid_t> owner = facilities.display_owner ? facilities.display_owner(display) : std::nullopt;
    if (owner && uids.count(*owner)) {
      users[display] = *owner;
      continue;
    }
    // Flushing standard output first keeps the warning after earlier messages when both streams
    // share a terminal.
    std::cout.flush();
    const std::string warning = "Warning: Display " + display +
                                " is used by processes of several users and no login session shows whose it is; "
                                "skipped.\n";
    std::cerr << text_for_descriptor(STDERR_FILENO, warning) << std::flush;
  }
  return users;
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
  return platform::ParseSessionEnvironment(bytes);
}

std::optional<uid_t> logind_display_owner(const std::string& sessions_root, const std::string& display) {
  return platform::LoginDisplayOwner(sessions_root, display);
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
    // Claims with XAUTHORITY are served in this pass, the first one winning. Others wait as
    // backups, where the last claim seen for a display replaces earlier ones.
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
    // Marked even when the watcher has the display, so that its notice appears once and no backup
    // is launched for it.
    X11_displays_done.insert(display);
  }

  for (const auto& [display, env] : backup_candidates) {
    if (X11_displays_done.count(display)) continue;
    // scan_processes wrote UID from a numeric id, so stoul can read it, and the serves check has
    // already matched it to the display's user.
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
      // An empty entry in a PATH value stands for the working folder.
      if (dir.empty()) dir.assign(1, '.');  // (assigning "." trips a false -Wrestrict of g++ 12)
      std::string candidate = dir + "/" + argv0;
      if (access(candidate.c_str(), X_OK) == 0) return fs::absolute(candidate).lexically_normal().string();
    }
  }
  // A name with a slash comes here directly, as does a bare name found in no folder; both are
  // taken relative to the working folder.
  return fs::absolute(argv0).string();
}

BatchFacilities real_batch_facilities(const std::vector<std::string>& argv, const BatchSettings& settings) {
  // Resolved once, before any child exists, so each launch gets the same absolute path whatever
  // folder the child runs in.
  std::string program = program_path(argv.empty() ? std::string() : argv[0], settings.search_path);
  BatchFacilities f;
  f.lookup_user = user_by_id;
  // The closure holds its own copies, as the facilities may outlive the arguments of this call.
  f.launch = [program, argv, timeout = settings.child_timeout](const UserEntry& user,
                                                               const SessionEnvironment& env) {
    run_batch_child(program, argv, user, env, timeout);
  };
  f.display_owner = [sessions = settings.sessions_root,
                     sockets = settings.x11_sockets_root](const std::string& display) -> std::optional<uid_t> {
    // Login sessions take precedence; the X server's socket is consulted when they name no owner.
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
