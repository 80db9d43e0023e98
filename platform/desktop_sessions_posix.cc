/*
 * Finds who has a graphical session and where their session bus listens, by joining login session
 * records with process environments. ScanSessionProcesses and ReadLoginSessions each gather one
 * source; GraphicalSessionBuses merges them by user id and picks the bus addresses, while
 * LoginDisplayOwner needs the login records alone. Entries that cannot be read or parsed are
 * skipped rather than reported, since processes and sessions may vanish during a scan.
 */
#include "platform/desktop_sessions.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include <sys/stat.h>

#include "platform/process_environ.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// The overflow user that files of unmapped owners show.
constexpr uid_t kNobodyUid = 65534;

// The loop variable is unsigned because a plain char may be signed, and bytes from 0x80 up would
// then be negative and pass the test.
bool IsAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Splits at the first '=', so a value may contain more of them. A repeated key keeps its last
// value, and a file that cannot be opened gives an empty map.
std::map<std::string, std::string> ReadKeyValues(const std::string& path) {
  std::map<std::string, std::string> values;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

// Text left over after the number, as in "1000x", is refused, and so is empty text, on which stoul
// throws. The upper bound comes before the cast because 4294967296 would otherwise be cut to 0,
// the id of root.
std::optional<uid_t> ParseUid(const std::string& text) {
  try {
    size_t used = 0;
    const unsigned long uid = std::stoul(text, &used);
    if (used == text.size() && uid <= UINT32_MAX) return static_cast<uid_t>(uid);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

// A value such as "host:0" names a display reached over the network and does not count; only a
// leading colon does.
bool NamesGraphicalDisplay(const SessionEnvironment& env) {
  auto display = env.find("DISPLAY");
  if (display != env.end() && display->second.starts_with(":")) return true;
  auto wayland = env.find("WAYLAND_DISPLAY");
  return wayland != env.end() && !wayland->second.empty();
}

// "unix:path=<runtime>/bus" when that is a socket owned by `uid`.
std::string RuntimeBus(const std::string& runtime_dir, uid_t uid) {
  if (runtime_dir.empty()) return "";
  const std::string socket = runtime_dir + "/bus";
  struct stat st {};
  // lstat does not follow a symbolic link, so a link named "bus" fails the socket test whatever it
  // points to.
  if (::lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != uid) return "";
  return "unix:path=" + socket;
}

}  // namespace

SessionEnvironment ParseSessionEnvironment(const std::string& bytes) {
  SessionEnvironment env;
  size_t start = 0;
  // With "A=1", NUL, "B=2", NUL (8 bytes), the pieces start at 0, 4 and 8; the last is empty and
  // dropped for want of "=", and start becomes 9, which ends the loop. A final piece without a NUL
  // is still read.
  while (start <= bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    std::string piece = bytes.substr(start, end - start);
    start = end + 1;
    if (!IsAscii(piece)) continue;
    size_t eq = piece.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    std::string name = piece.substr(0, eq);
    std::string value = piece.substr(eq + 1);
    if (name == "DISPLAY") {
      // ":0.1" becomes ":0": the screen number goes, so that values naming the same display
      // compare equal.
      size_t dot = value.find('.');
      if (dot != std::string::npos) value = value.substr(0, dot);
    }
    env[name] = value;
  }
  return env;
}

bool IsOrdinaryUser(uid_t uid) { return uid >= 1000 && uid != kNobodyUid; }

std::vector<SessionProcess> ScanSessionProcesses(const std::string& proc_root,
                                                 const std::function<void(const std::string& pid)>& too_large) {
  std::vector<SessionProcess> processes;
  std::error_code ec;
  fs::directory_iterator it(proc_root, ec);
  if (ec) throw std::runtime_error("Failed to list the processes in " + proc_root + ": " + ec.message());
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string pid = it->path().filename().string();
    // The owner and the environment are read from one opened file: the
    // process number may go to another user's process meanwhile.
    auto environ_file = ProcessEnviron::open(proc_root + "/" + pid);
    if (!environ_file) continue;
    const uid_t uid = environ_file->owner();
    // The owner is tested before the read, so the environments of system users' processes are not
    // read at all.
    if (!IsOrdinaryUser(uid)) continue;
    const ProcessEnviron::Content content = environ_file->read();
    if (content.outcome == ProcessEnviron::Outcome::kTooLarge) {
      if (too_large) too_large(pid);
      continue;
    }
    if (content.outcome != ProcessEnviron::Outcome::kRead) continue;
    SessionEnvironment env = ParseSessionEnvironment(content.bytes);
    if (!NamesGraphicalDisplay(env)) continue;
    processes.push_back({uid, pid, std::move(env)});
  }
  return processes;
}

std::vector<LoginSession> ReadLoginSessions(const std::string& sessions_root) {
  std::vector<LoginSession> sessions;
  std::error_code ec;
  // A folder that cannot be opened sets ec, and the loop then does not run.
  for (fs::directory_iterator it(sessions_root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    auto values = ReadKeyValues(it->path().string());
    const std::optional<uid_t> uid = ParseUid(values["UID"]);
    if (!uid) continue;
    std::string display = values["DISPLAY"];
    // Without a dot, find gives npos and substr keeps the whole value. Keys missing from the file
    // read as empty strings.
    sessions.push_back({*uid, values["TYPE"], values["STATE"], display.substr(0, display.find('.'))});
  }
  return sessions;
}

// Owners are collected in a set, so two sessions of user 1000 on ":0" still give 1000, while
// sessions of 1000 and 1001 give nothing.
std::optional<uid_t> LoginDisplayOwner(const std::string& sessions_root, const std::string& display) {
  std::set<uid_t> owners;
  for (const LoginSession& s : ReadLoginSessions(sessions_root))
    if (s.display == display && s.state != "closing") owners.insert(s.uid);
  if (owners.size() != 1) return std::nullopt;
  return *owners.begin();
}

std::vector<DesktopBus> GraphicalSessionBuses(const DesktopPlaces& places,
                                              const std::function<void(const std::string& pid)>& too_large) {
  // The set names each user once and in ascending order, which gives the result its order.
  std::set<uid_t> users;
  for (const LoginSession& s : ReadLoginSessions(places.sessions_root))
    if ((s.type == "x11" || s.type == "wayland") && s.state != "closing" && IsOrdinaryUser(s.uid)) users.insert(s.uid);
  std::vector<SessionProcess> processes;
  try {
    processes = ScanSessionProcesses(places.proc_root, too_large);
  } catch (const std::runtime_error&) {
    // No process table to read: the login sessions alone.
  }
  for (const auto& p : processes) users.insert(p.uid);

  std::vector<DesktopBus> buses;
  for (uid_t uid : users) {
    std::set<std::string> addresses;
    std::string runtime_dir;
    for (const auto& p : processes) {
      if (p.uid != uid) continue;
      auto address = p.env.find("DBUS_SESSION_BUS_ADDRESS");
      if (address != p.env.end() && !address->second.empty()) addresses.insert(address->second);
      auto runtime = p.env.find("XDG_RUNTIME_DIR");
      // The first non-empty runtime folder in scan order wins.
      if (runtime_dir.empty() && runtime != p.env.end()) runtime_dir = runtime->second;
    }
    if (runtime_dir.empty()) runtime_dir = places.runtime_root + "/" + std::to_string(uid);
    // RuntimeBus returns an empty string when it finds no fitting socket; inserting that still
    // leaves one entry, so the user appears with an empty address.
    if (addresses.empty()) addresses.insert(RuntimeBus(runtime_dir, uid));
    for (const auto& address : addresses) buses.push_back({uid, address, runtime_dir});
  }
  return buses;
}

}  // namespace platform
