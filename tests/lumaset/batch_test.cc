// The batch dispatch: the scan of a process folder, the backups, and the
// child launch as another user with exactly the session's environment.
#include "lumaset/batch.h"

#include <gtest/gtest.h>

#include "lumaset/batch_child.h"

#include <csignal>
#include <filesystem>
#include <sstream>
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/process_runner.h"
#include "tests/lumaset/cli_harness.h"
#include "tests/support/emulation.h"
#include "tests/support/proc_tree.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unix_listener.h"

namespace lumaset {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// The input has the form of /proc/PID/environ: NAME=value pieces, each ended by a NUL byte. The s
// suffix keeps the NULs inside the literal, where a plain C string would end at the first one. A
// piece after \0 must not start with an octal digit, which would become part of the escape.
TEST(SessionEnvironment, KeepsAsciiAssignmentsAndCutsTheDisplay) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    std::string bytes;
    SessionEnvironment env;
  };
  // DISPLAY is cut at its first dot wherever that stands, so ":0.0" gives ":0" and
  // "host.example:0" gives "host". A piece splits at its first "=", so "OPTS=a=b" has the value
  // "a=b". Pieces that cannot be used are dropped and the rest are kept.
  const std::vector<Case> cases = {
      {"display screen cut", "DISPLAY=:0.0\0XAUTHORITY=/run/x\0"s, {{"DISPLAY", ":0"}, {"XAUTHORITY", "/run/x"}}},
      {"host part with a dot", "DISPLAY=host.example:0\0"s, {{"DISPLAY", "host"}}},
      {"empty value counts", "EMPTY=\0"s, {{"EMPTY", ""}}},
      {"no = or no name", "NOEQUALS\0=value\0A=1\0"s, {{"A", "1"}}},
      {"not ASCII", "NAME=caf\xc3\xa9\0B=2\0"s, {{"B", "2"}}},
      {"value holding =", "OPTS=a=b\0"s, {{"OPTS", "a=b"}}},
      {"later piece wins", "A=1\0A=2\0"s, {{"A", "2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_session_environment(c.bytes), c.env);
  }
}

TEST(ProgramPath, IsArgumentZeroMadeAbsolute) {
  const std::string path = "/nonexistent:/bin";
  // A path with a slash is not searched for: an absolute one stays as it is and a relative one is
  // joined to the working folder, although bin/lumaset need not exist there. A bare name is tried
  // in each PATH folder in turn, passing over /nonexistent.
  EXPECT_EQ(program_path("/usr/bin/lumaset", path), "/usr/bin/lumaset");
  EXPECT_EQ(program_path("bin/lumaset", path), (fs::current_path() / "bin/lumaset").string());
  EXPECT_EQ(program_path("sh", path), "/bin/sh") << "a bare name is found through PATH";
}

// A recorded /proc tree: one folder per process with an environ file owned
// by the process's user.
class BatchScan : public ::testing::Test {
 protected:
  // Skipping in SetUp also keeps the test body from running, so the bodies can rely on being root.
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files other owners";
  }

  void Process(const std::string& pid, uid_t uid, const std::string& environ) {
    // The owner of the environ file tells the scan whose process it is; the uid given here is the
    // one that later reaches lookup_user.
    proc_.OwnedFile(pid, "environ", environ, uid);
  }

  // The order in which the scan meets the process folders.
  std::vector<std::string> ListingOrder() const {
    // A directory is listed in no specified order, so expectations that depend on "first" or
    // "last" are worked out from the real listing. Take it after all process folders exist, as a
    // new one may change the order.
    std::vector<std::string> order;
    for (const auto& e : fs::directory_iterator(proc_.path())) order.push_back(e.path().filename().string());
    return order;
  }

  struct Launch {
    std::string user;
    SessionEnvironment env;
  };

  // Runs the real scan with its three ways out to the system replaced: users are made up from
  // their ids, launches are recorded in order and not started, and display owners come from
  // owners_. The number 4242 stands for the pid of the batch run.
  std::vector<Launch> Dispatch() {
    std::vector<Launch> launches;
    BatchFacilities f;
    // User 1005 has no entry, so a process of that user leads to no launch even if its environment
    // is complete.
    f.lookup_user = [](uid_t uid) -> std::optional<UserEntry> {
      if (uid == 1005) return std::nullopt;  // no user entry
      return UserEntry{"user" + std::to_string(uid), uid, uid, "/home/u"};
    };
    f.launch = [&](const UserEntry& user, const SessionEnvironment& env) {
      launches.push_back({user.name, env});
    };
    f.display_owner = [&](const std::string& display) -> std::optional<uid_t> {
      auto owner = owners_.find(display);
      // No entry in owners_ means that no session tells whose display it is. It matters when
      // several users claim the same one.
      if (owner == owners_.end()) return std::nullopt;
      return owner->second;
    };
    dispatch_sessions(proc_.path(), 4242, f);
    return launches;
  }

  testing_support::ProcTree proc_;
  // Whose login session holds a display.
  std::map<std::string, uid_t> owners_;
};

// A process with XAUTHORITY is served as soon as it is met, and later ones with the same display
// are passed over. One without it is kept as a backup until the scan ends, and a later backup for
// the display replaces an earlier one.
TEST_F(BatchScan, ServesEachDisplayOncePreferringProcessesWithXauthority) {
  using namespace std::string_literals;
  // UID and LUMASET_BATCH_PID are given false values here to show that the dispatch overwrites
  // both with its own.
  Process("100", 1001, "DISPLAY=:0.0\0XAUTHORITY=/a\0UID=7\0LUMASET_BATCH_PID=1\0"s);
  Process("101", 1001, "DISPLAY=:0\0XAUTHORITY=/b\0"s);
  // Neither 102 nor 103 has XAUTHORITY, so :1 can be served just from the backups. WHO tells which
  // of the two was used.
  Process("102", 1002, "DISPLAY=:1\0WHO=102\0"s);
  Process("103", 1002, "DISPLAY=:1\0WHO=103\0"s);
  // User 500 is not served, although this environment has both a display and an XAUTHORITY.
  Process("104", 500, "DISPLAY=:2\0XAUTHORITY=/c\0"s);
  Process("105", 1005, "DISPLAY=:3\0XAUTHORITY=/d\0"s);
  Process("106", 1002, "DISPLAY=:5\0"s);
  Process("107", 1001, "DISPLAY=:5\0XAUTHORITY=/e\0"s);
  Process("108", 1001, "HOME=/home/u\0"s);
  owners_[":5"] = 1001;  // :5 is claimed by two users; logind names 1001
  fs::create_directories(proc_.path() + "/109");  // no environ file
  WriteFile(proc_.path() + "/uptime", "not a process");  // a file, not a process folder

  // Taken after the last folder is written and before the dispatch, so it matches the order in
  // which the scan reads the folders.
  const std::vector<std::string> order = ListingOrder();
  auto first_of = [&](std::vector<std::string> pids) {
    for (const auto& p : order)
      if (std::find(pids.begin(), pids.end(), p) != pids.end()) return p;
    return std::string();
  };
  auto last_of = [&](std::vector<std::string> pids) {
    std::string last;
    for (const auto& p : order)
      if (std::find(pids.begin(), pids.end(), p) != pids.end()) last = p;
    return last;
  };

  std::vector<Launch> launches = Dispatch();
  std::map<std::string, Launch> by_display;
  for (const auto& l : launches) {
    // at() throws if a launch has no DISPLAY, so a session without one cannot slip through as an
    // empty key.
    EXPECT_FALSE(by_display.count(l.env.at("DISPLAY"))) << "served twice: " << l.env.at("DISPLAY");
    by_display.emplace(l.env.at("DISPLAY"), l);
  }
  // The three are :0, :1 and :5. This is an ASSERT because back() below needs a launch to look at.
  ASSERT_EQ(launches.size(), 3u);
  // The backup display comes after every display served during the scan.
  EXPECT_EQ(launches.back().env.at("DISPLAY"), ":1");

  // 100 and 101 both have XAUTHORITY, so the one met first wins. Its value, /a or /b, shows which
  // one was taken.
  const std::string zero = first_of({"100", "101"});
  EXPECT_EQ(by_display[":0"].user, "user1001");
  EXPECT_EQ(by_display[":0"].env.at("XAUTHORITY"), zero == "100" ? "/a" : "/b");
  EXPECT_EQ(by_display[":0"].env.at("UID"), "1001");
  EXPECT_EQ(by_display[":0"].env.at("LUMASET_BATCH_PID"), "4242");

  // The last of the two in listing order is expected, because each backup replaces the one before
  // it.
  const std::string backup = last_of({"102", "103"});
  EXPECT_EQ(by_display[":1"].env.at("WHO"), backup);
  EXPECT_EQ(by_display[":1"].user, "user1002");
  EXPECT_EQ(by_display[":1"].env.at("UID"), "1002");

  EXPECT_EQ(by_display[":5"].env.at("XAUTHORITY"), "/e");
  EXPECT_EQ(by_display[":5"].user, "user1001");
}

TEST(BatchMode, WithoutSessionsDoesNothingAndAnUnreadableProcessFolderIsReported) {
  if (geteuid() != 0) GTEST_SKIP() << "batch mode runs as root";
  TempDir empty;
  lumaset_test::RunResult none = lumaset_test::RunProgram(
      lumaset_test::LumasetProgram(), {"--batch"}, {{"PATH", "/usr/bin:/bin"}, {"LUMASET_PROC_ROOT", empty.path()}});
  // No sessions to serve is a success with no output; a process folder that cannot be listed ends
  // with status 1 instead.
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_EQ(none.out, "");
  lumaset_test::RunResult missing = lumaset_test::RunProgram(
      lumaset_test::LumasetProgram(), {"--batch"},
      {{"PATH", "/usr/bin:/bin"}, {"LUMASET_PROC_ROOT", empty.Sub("missing")}});
  EXPECT_EQ(missing.status, 1);
  // rfind with position 0 can match just at the start, so this tests a prefix and leaves the
  // system's reason after it open.
  EXPECT_EQ(missing.err.rfind("Failed to list the processes in " + empty.Sub("missing"), 0), 0u) << missing.err;
}

// Only local displays of real users count; a display that several users'
// processes claim goes to the user whose login session holds it, and is
// skipped when no session tells.
TEST_F(BatchScan, ServesLocalDisplaysForOneOwnerEach) {
  using namespace std::string_literals;
  // A host part before the colon makes a display not local, even when the host is localhost, so
  // neither this process nor the next one is served.
  Process("200", 1001, "DISPLAY=localhost:10.0\0XAUTHORITY=/f\0"s);
  Process("201", 1001, "DISPLAY=remote:0\0XAUTHORITY=/f\0"s);
  // User 65534 is left out even though the display is local and XAUTHORITY is set.
  Process("202", 65534, "DISPLAY=:6\0XAUTHORITY=/n\0"s);
  Process("203", 1001, "DISPLAY=:7\0XAUTHORITY=/a\0"s);
  Process("204", 1003, "DISPLAY=:7\0XAUTHORITY=/b\0"s);
  // Both users claim :8 and owners_ names 1003, so the environment of 206 must be used and not
  // that of 205, whichever is met first.
  Process("205", 1001, "DISPLAY=:8\0XAUTHORITY=/a\0"s);
  Process("206", 1003, "DISPLAY=:8\0XAUTHORITY=/b\0"s);
  owners_[":8"] = 1003;
  Process("207", 1001, "DISPLAY=:9\0XAUTHORITY=/a\0"s);
  // This process has no XAUTHORITY, yet its claim still counts: it is what makes :9 a display of
  // several users.
  Process("208", 1003, "DISPLAY=:9\0"s);
  owners_[":9"] = 1004;  // a session of a user whose processes do not claim it

  testing::internal::CaptureStderr();
  std::vector<Launch> launches = Dispatch();
  const std::string warnings = testing::internal::GetCapturedStderr();
  // Of all the displays above, :8 alone is left: :7 has no known owner, and the owner of :9 runs
  // no process that claims it.
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].env.at("DISPLAY"), ":8");
  EXPECT_EQ(launches[0].user, "user1003");
  EXPECT_EQ(launches[0].env.at("XAUTHORITY"), "/b");
  for (const char* display : {":7", ":9"})
    EXPECT_NE(warnings.find(std::string("Warning: Display ") + display +
                            " is used by processes of several users and no login session shows whose it is; "
                            "skipped.\n"),
              std::string::npos)
        << warnings;
}

// The login sessions as the service manager records them.
TEST(LogindDisplayOwner, IsTheOnlyUserWhoseOpenSessionsHoldTheDisplay) {
  // Each file is one session of KEY=value lines. Session 3 is closing and does not count. Sessions
  // 4 and 5 give :2 to two users, since ":2.0" means the same display, so :2 has no single owner.
  // Sessions 6 and 7 both belong to 1005, and two sessions of one user still agree. Session 8 has
  // no numeric user.
  TempDir sessions;
  WriteFile(sessions.Sub("1"), "# comment\nUID=1001\nUSER=ann\nACTIVE=1\nSTATE=active\nTYPE=x11\nDISPLAY=:0\n");
  WriteFile(sessions.Sub("2"), "UID=1001\nTYPE=tty\n");
  WriteFile(sessions.Sub("3"), "UID=1002\nSTATE=closing\nDISPLAY=:1\n");
  WriteFile(sessions.Sub("4"), "UID=1003\nSTATE=online\nDISPLAY=:2.0\n");
  WriteFile(sessions.Sub("5"), "UID=1004\nSTATE=active\nDISPLAY=:2\n");
  WriteFile(sessions.Sub("6"), "UID=1005\nSTATE=active\nDISPLAY=:3\n");
  WriteFile(sessions.Sub("7"), "UID=1005\nSTATE=online\nDISPLAY=:3\n");
  WriteFile(sessions.Sub("8"), "UID=many\nDISPLAY=:4\n");
  struct Case {
    std::string display;
    std::optional<uid_t> owner;
  };
  for (const auto& c : std::vector<Case>{{":0", 1001}, {":1", std::nullopt}, {":2", std::nullopt}, {":3", 1005},
                                         {":4", std::nullopt}, {":5", std::nullopt}}) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(logind_display_owner(sessions.path(), c.display), c.owner);
  }
  // A missing session folder means that the owner is unknown and is not an error, so a system
  // without such records can still be served by other means.
  EXPECT_EQ(logind_display_owner(sessions.Sub("missing"), ":0"), std::nullopt);
}

// The real child launch: a test user owns a running process whose
// environment holds a display; `lumaset --batch` must run lumaset as that
// user with that environment. The child's "predetect" hook records what it got.
class E2EBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "batch mode runs as root";
    if (access("/usr/sbin/useradd", X_OK) != 0) GTEST_SKIP() << "useradd is not installed";
    // The pid in the name keeps test programs that run at the same time from creating the same
    // user.
    user_ = "lmb" + std::to_string(getpid());
    home_ = dir_.Sub("home");
    platform::ProcessRunner runner;
    // -M keeps useradd from creating the home folder; it is made below inside the temporary folder
    // and handed to the user.
    auto added = runner.RunAndCapture({"/usr/sbin/useradd", "-M", "-d", home_, "-s", "/bin/sh", user_});
    ASSERT_EQ(added.status, 0) << added.output;
    // Set just after useradd has succeeded, so that TearDown does not remove a user this test did
    // not create.
    created_ = true;
    // getpwnam returns a record that later calls may overwrite, so the ids are copied at once.
    passwd* pw = getpwnam(user_.c_str());
    ASSERT_NE(pw, nullptr);
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
    fs::create_directories(home_);
    ASSERT_EQ(chown(home_.c_str(), uid_, gid_), 0);
  }

  // This runs even when SetUp skipped or failed, hence the check of created_. The sessions are
  // killed and reaped first, because userdel refuses to remove a user who still has running
  // processes.
  void TearDown() override {
    for (pid_t session : sessions_) {
      kill(session, SIGKILL);
      waitpid(session, nullptr, 0);
    }
    if (created_) {
      platform::ProcessRunner runner;
      runner.RunAndCapture({"/usr/sbin/userdel", user_});
    }
  }

  // A process of the test user holding `env`.
  pid_t StartSession(const std::vector<std::string>& env) {
    // The strings and the pointer array are built before the fork, and envp points into storage,
    // which must not change afterwards. Both arrays end in a null pointer, as execve requires.
    std::vector<std::string> storage = env;
    std::vector<char*> envp;
    for (auto& e : storage) envp.push_back(e.data());
    envp.push_back(nullptr);
    char sleep_name[] = "sleep", seconds[] = "120";
    char* argv[] = {sleep_name, seconds, nullptr};
    const pid_t session = fork();
    if (session == 0) {
      // The group is changed first: once the user id is given up, the process may no longer change
      // its group.
      if (setgid(gid_) != 0 || setuid(uid_) != 0) _exit(126);
      execve("/bin/sleep", argv, envp.data());
      _exit(127);
    }
    sessions_.push_back(session);
    return session;
  }

  // A process folder that holds only `sessions`, once their environments
  // can be read.
  void ListOnly(const TempDir& proc, const std::vector<pid_t>& sessions) {
    // The links lead to the real /proc folders, so the batch run sees live processes but no others
    // on the machine. Until execve takes effect, environ still shows the test program's own
    // variables; the loop waits for DISPLAY for up to 100 * 20 ms = 2 seconds.
    for (pid_t session : sessions) {
      const std::string folder = "/proc/" + std::to_string(session);
      fs::create_directory_symlink(folder, proc.Sub(std::to_string(session)));
      for (int i = 0; i < 100 && ReadFile(folder + "/environ").find("DISPLAY=") == std::string::npos; ++i)
        usleep(20000);
    }
  }

  // Writes a hook of the test user's.
  void UserHook(const std::string& name, const std::string& text) {
    // The file is written as root, so it and the two folders above it are then given to the user.
    // Mode 0755 makes the hook executable.
    WriteFile(home_ + "/.config/lumaset/" + name, text, 0755);
    for (const std::string& folder : std::vector<std::string>{"/.config", "/.config/lumaset", "/.config/lumaset/" + name})
      ASSERT_EQ(chown((home_ + folder).c_str(), uid_, gid_), 0);
  }

  TempDir dir_;
  std::string user_;
  std::string home_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  bool created_ = false;
  // The pids that TearDown must kill. The processes are children of the test program, so they have
  // to be reaped here as well.
  std::vector<pid_t> sessions_;
};

TEST_F(E2EBatch, ChildRunsAsTheSessionUserWithExactlyTheSessionEnvironment) {
  const std::string record = home_ + "/record";
  // The display is given with its screen, ":77.0"; the child must get ":77".
  const pid_t session = StartSession({"DISPLAY=:77.0", "XAUTHORITY=" + home_ + "/.Xauthority", "HOME=" + home_,
                                      "PATH=/usr/bin:/bin", "FOO=bar"});
  // The hook records its parent's (the child lumaset's) environment, command
  // line, ids and working folder.
  WriteFile(home_ + "/.config/lumaset/predetect",
            "#!/bin/sh\n"
            "{ tr '\\0' '\\n' < /proc/$PPID/environ; echo ---; tr '\\0' ' ' < /proc/$PPID/cmdline; echo;"
            "  echo ---; id -u; id -g; id -G; pwd; } > '" + record + "'\n",
            0755);
  for (const char* folder : {"/.config", "/.config/lumaset", "/.config/lumaset/predetect"})
    ASSERT_EQ(chown((home_ + folder).c_str(), uid_, gid_), 0);

  // The process folder holds only the test session.
  TempDir proc;
  ListOnly(proc, {session});

  const std::string program = lumaset_test::LumasetProgram();
  // "--list" is handed on to the child. ROOT_SECRET is in the batch run's own environment and must
  // not reach the child, which the exact count of variables below proves.
  lumaset_test::RunResult r = lumaset_test::RunProgram(
      program, {"--batch", "--list"},
      {{"PATH", "/usr/bin:/bin"}, {"LUMASET_PROC_ROOT", proc.path()}, {"ROOT_SECRET", "not for users"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "Running lumaset as " + user_ + " for display :77\n");
  EXPECT_NE(r.out.find("lumaset running as user " + user_ + " (started from batch instance)\n"), std::string::npos)
      << r.out;

  const std::string recorded = ReadFile(record);
  ASSERT_FALSE(recorded.empty()) << "the child's predetect hook did not run; " << r.err;
  // The record has three parts divided by "---": the environment, one line with the command line,
  // and the ids with the working folder. The getline after cmdline drops the second divider.
  std::istringstream parts(recorded);
  std::vector<std::string> env_lines, ids;
  std::string line, cmdline;
  while (std::getline(parts, line) && line != "---") env_lines.push_back(line);
  std::getline(parts, cmdline);
  std::getline(parts, line);
  while (std::getline(parts, line)) ids.push_back(line);

  // Sorting makes the comparison independent of the order in the environment. Seven lines are the
  // five variables of the session plus UID and LUMASET_BATCH_PID.
  std::sort(env_lines.begin(), env_lines.end());
  ASSERT_EQ(env_lines.size(), 7u) << recorded;
  EXPECT_EQ(env_lines[0], "DISPLAY=:77");
  EXPECT_EQ(env_lines[1], "FOO=bar");
  EXPECT_EQ(env_lines[2], "HOME=" + home_);
  EXPECT_TRUE(env_lines[3].starts_with("LUMASET_BATCH_PID=")) << env_lines[3];
  EXPECT_EQ(env_lines[4], "PATH=/usr/bin:/bin");
  EXPECT_EQ(env_lines[5], "UID=" + std::to_string(uid_));
  EXPECT_EQ(env_lines[6], "XAUTHORITY=" + home_ + "/.Xauthority");
  // Under an emulator the kernel shows it in front: the emulator and the
  // program's path.
  if (testing_support::UnderEmulation()) {
    EXPECT_TRUE(cmdline.ends_with(" " + program + " " + program + " --list ")) << cmdline;
  } else {
    // The hook turned the NUL after each argument into a space, hence the one at the end.
    EXPECT_EQ(cmdline, program + " --list ");
  }
  // In order: user id, group id, all groups and working folder. The single entry for all groups
  // shows that none of root's other groups were kept.
  EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(uid_), std::to_string(gid_), std::to_string(gid_), home_}));
}

// A user's process whose environment is larger than the limit (here handed
// to execve; a user can also make it gigabytes of zero pages) is skipped
// with one warning, and the next session is served.
TEST_F(E2EBatch, ProcessWithAnEnvironmentPastTheLimitIsSkippedAndTheNextSessionServed) {
  std::vector<std::string> large = {"DISPLAY=:77", "XAUTHORITY=" + home_ + "/.Xauthority", "HOME=" + home_,
                                    "PATH=/usr/bin:/bin"};
  // Ten strings of 120 KiB make 1200 KiB, more than the limit of 1 MiB = 1024 KiB. They are split
  // up because Linux also limits the length of a single string, to 128 KiB with 4 KiB pages.
  for (int i = 0; i < 10; ++i) large.push_back("BIG" + std::to_string(i) + "=" + std::string(120 << 10, 'x'));
  const pid_t huge = StartSession(large);
  const pid_t fine = StartSession({"DISPLAY=:78", "XAUTHORITY=" + home_ + "/.Xauthority", "HOME=" + home_,
                                   "PATH=/usr/bin:/bin"});
  UserHook("predetect", "#!/bin/sh\necho \"$DISPLAY\" >> '" + home_ + "/served'\n");
  TempDir proc;
  ListOnly(proc, {huge, fine});

  lumaset_test::RunResult r = lumaset_test::RunProgram(lumaset_test::LumasetProgram(), {"--batch", "--list"},
                                                       {{"PATH", "/usr/bin:/bin"}, {"LUMASET_PROC_ROOT", proc.path()}});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string warning =
      "Warning: Process " + std::to_string(huge) + " has an environment of more than 1 MiB; skipped.\n";
  EXPECT_NE(r.err.find(warning), std::string::npos) << r.err;
  // The first and the last match are at the same place, so the warning appears exactly once.
  EXPECT_EQ(r.err.find(warning), r.err.rfind(warning)) << "one warning";
  // The hook appends, so a launch for :77 or a second one for :78 would show up as another line.
  EXPECT_EQ(ReadFile(home_ + "/served"), ":78\n");
}

// A display of a startx session: no login session records it, and another
// user's process claims it too. The user whose X server serves it (its
// socket file, else its listening socket) is served; a link in place of the
// socket decides nothing.
TEST_F(E2EBatch, DisplayThatNoSessionRecordsGoesToTheUserOfItsXServer) {
  // Searches upwards for an id without a user entry, so the rival claim belongs to no real account
  // of the machine.
  uid_t other = 54321;
  while (getpwuid(other) != nullptr) ++other;
  const pid_t session = StartSession({"DISPLAY=:77", "XAUTHORITY=" + home_ + "/.Xauthority", "HOME=" + home_,
                                      "PATH=/usr/bin:/bin"});
  UserHook("predetect", "#!/bin/sh\necho \"$DISPLAY\" >> '" + home_ + "/served'\n");
  TempDir proc;
  ListOnly(proc, {session});
  // The length is given because the text holds NULs: 11 + 1 bytes for DISPLAY and 17 + 1 for
  // XAUTHORITY make 30. Correct the number whenever the text changes.
  WriteFile(proc.Sub("999999/environ"), std::string("DISPLAY=:77\0XAUTHORITY=/tmp/x\0", 30));
  ASSERT_EQ(chown(proc.Sub("999999/environ").c_str(), other, other), 0);
  // The sessions folder stays empty, so no login session can settle the claim and the X server's
  // socket has to.
  TempDir sessions, sockets, elsewhere;
  // Anyone may create files here and the sticky bit is set, as in /tmp, so the test user's server
  // can bind its socket.
  ASSERT_EQ(chmod(sockets.path().c_str(), 01777), 0);
  ASSERT_EQ(chmod(elsewhere.path().c_str(), 01777), 0);
  auto batch = [&] {
    // The record of the round before is removed, so what is read afterwards comes from this run.
    std::remove((home_ + "/served").c_str());
    return lumaset_test::RunProgram(lumaset_test::LumasetProgram(), {"--batch", "--list"},
                                    {{"PATH", "/usr/bin:/bin"},
                                     {"LUMASET_PROC_ROOT", proc.path()},
                                     {"LUMASET_SESSIONS_ROOT", sessions.path()},
                                     {"LUMASET_X11_SOCKETS_ROOT", sockets.path()}});
  };
  const std::string skipped =
      "Warning: Display :77 is used by processes of several users and no login session shows whose it is; "
      "skipped.\n";
  const std::string running = "Running lumaset as " + user_ + " for display :77\n";

  {
    SCOPED_TRACE("the socket file is the user's");
    // The listener lives until the end of its block, which covers the whole batch run. The socket
    // path is cleared between blocks so that each round starts without the file of the last.
    testing_support::UnixListener server(uid_, sockets.Sub("X77"));
    lumaset_test::RunResult r = batch();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), running);
    EXPECT_EQ(r.err.find(skipped), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(home_ + "/served"), ":77\n");
  }
  fs::remove(sockets.Sub("X77"));
  {
    SCOPED_TRACE("a link to the user's socket in place of the socket file");
    testing_support::UnixListener server(uid_, elsewhere.Sub("X77"));
    // The link leads to a socket that really is the user's. It is still not accepted, so the
    // display stays undecided and is skipped with the warning.
    fs::create_symlink(elsewhere.Sub("X77"), sockets.Sub("X77"));
    lumaset_test::RunResult r = batch();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(skipped), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(home_ + "/served"));
  }
  fs::remove(sockets.Sub("X77"));
  {
    SCOPED_TRACE("no socket file; the user's server listens on the abstract name");
    // A leading "@" asks for a name in the abstract namespace, which has no file, so the sockets
    // folder stays empty in this round.
    testing_support::UnixListener server(uid_, "@" + sockets.Sub("X77"));
    lumaset_test::RunResult r = batch();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), running);
    EXPECT_EQ(ReadFile(home_ + "/served"), ":77\n");
  }
}

// Runs `lumaset --batch --list` on a fresh terminal of its own, with a
// blocked and an ignored signal and one more open descriptor, as a root
// shell on a terminal would hand them on. Returns the exit status.
int RunOnTerminal(const std::vector<std::string>& env, const std::string& leak_path) {
  std::vector<std::string> storage = env;
  std::vector<char*> envp;
  for (auto& e : storage) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = lumaset_test::LumasetProgram();
  int master = -1;
  // forkpty starts the child in a new session with the new terminal as its controlling terminal
  // and as descriptors 0, 1 and 2.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // A blocked signal and an ignored one both survive execve, so the batch run starts with them
    // and would pass them on unless it resets them.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_BLOCK, &blocked, nullptr);
    signal(SIGUSR2, SIG_IGN);
    const int leak = open(leak_path.c_str(), O_RDONLY);
    // dup2 puts the file on the fixed number 9 as well; the copy has no close-on-exec flag and so
    // stays open in the batch run.
    if (leak < 0 || dup2(leak, 9) < 0) _exit(125);
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--batch"), const_cast<char*>("--list"),
                    nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  char buffer[4096];
  // The output is thrown away but has to be read, or the program could block on a full terminal
  // buffer. On Linux, reading the master fails once the last user of the terminal has closed it,
  // which ends the loop.
  while (read(master, buffer, sizeof buffer) > 0) {
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  // A program ended by a signal has no exit status and gives -1, which cannot be mistaken for
  // success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child as which the batch mode runs a user's session has no way back to
// root's terminal (TIOCSTI, a reader on it) or root's descriptors, and starts
// with a clean signal state.
TEST_F(E2EBatch, ChildIsDetachedFromTheTerminalAndDescriptorsOfRoot) {
  const std::string record = home_ + "/record";
  const pid_t session = StartSession({"DISPLAY=:77", "XAUTHORITY=" + home_ + "/.Xauthority", "HOME=" + home_,
                                      "PATH=/usr/bin:/bin"});
  // The hook looks at its parent, the child lumaset, and at its own terminal.
  UserHook("predetect",
           "#!/bin/sh\n"
           "{ for fd in /proc/$PPID/fd/*; do echo \"${fd##*/} $(readlink $fd)\"; done; echo ---;"
           "  grep -E '^Sig(Blk|Ign)' /proc/$PPID/status; echo ---;"
           "  cut -d' ' -f7 /proc/$PPID/stat;"
           "  if (: < /dev/tty) 2>/dev/null; then echo terminal; else echo no-terminal; fi; } > '" +
               record + "'\n");
  TempDir proc;
  ListOnly(proc, {session});
  const std::string leak = dir_.Sub("root-only");
  WriteFile(leak, "secret");

  EXPECT_EQ(RunOnTerminal({"PATH=/usr/bin:/bin", "LUMASET_PROC_ROOT=" + proc.path()}, leak), 0);
  const std::string recorded = ReadFile(record);
  ASSERT_FALSE(recorded.empty()) << "the child's predetect hook did not run";
  std::istringstream parts(recorded);
  std::map<std::string, std::string> fds;
  std::string line;
  while (std::getline(parts, line) && line != "---") fds[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  // Input comes from /dev/null and the output goes into pipes, so the child does not write to
  // root's terminal itself.
  EXPECT_EQ(fds["0"], "/dev/null");
  EXPECT_TRUE(fds["1"].starts_with("pipe:")) << fds["1"];
  EXPECT_TRUE(fds["2"].starts_with("pipe:")) << fds["2"];
  for (const auto& [fd, target] : fds) {
    EXPECT_EQ(target.find("/dev/pts"), std::string::npos) << "descriptor " << fd << " reaches the terminal";
    EXPECT_NE(target, leak) << "descriptor " << fd << " was handed on";
  }
  std::getline(parts, line);
  // The mask is the last field of the line, in hexadecimal. Signal n has bit n - 1, which gives
  // the shifts below.
  const unsigned long long blocked = std::stoull(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
  std::getline(parts, line);
  const unsigned long long ignored = std::stoull(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
  EXPECT_EQ(blocked & (1ULL << (SIGUSR1 - 1)), 0u) << "signal mask handed on";
  EXPECT_EQ(ignored & (1ULL << (SIGUSR2 - 1)), 0u) << "ignored signal handed on";
  // This line is the second divider and is dropped; the next one is the terminal number.
  std::getline(parts, line);
  std::getline(parts, line);
  EXPECT_EQ(line, "0") << "the child has a controlling terminal";
  std::getline(parts, line);
  EXPECT_EQ(line, "no-terminal");
}

// Whether a process has ended (a zombie counts as ended).
bool Ended(pid_t pid) {
  // Signal 0 delivers nothing and just tests whether the pid exists. The state letter stands two
  // characters after the last ")" of stat; searching from the end is needed because the command
  // name itself may hold a ")". An empty stat means that the process vanished between the two
  // checks.
  if (kill(pid, 0) != 0) return true;
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.substr(stat.rfind(')') + 2, 1) == "Z";
}

// A session whose hook never ends is stopped at the deadline, with whatever
// it started; the next session is served.
TEST_F(E2EBatch, ChildThatDoesNotEndIsStoppedAndTheNextSessionServed) {
  const std::vector<std::string> common = {"XAUTHORITY=" + home_ + "/.Xauthority", "HOME=" + home_, "PATH=/usr/bin:/bin"};
  std::vector<std::string> hung = common, fine = common;
  hung.push_back("DISPLAY=:77");
  fine.push_back("DISPLAY=:78");
  const pid_t first = StartSession(hung);
  const pid_t second = StartSession(fine);
  // For :77 the hook records a background process and itself. exec keeps its pid, so the number in
  // the hook file is that of the second sleep. Both must be stopped, not just the child lumaset.
  // For :78 the hook simply ends.
  UserHook("predetect",
           "#!/bin/sh\n"
           "if [ \"$DISPLAY\" = :77 ]; then sleep 100 & echo $! > '" + home_ + "/background'; echo $$ > '" +
               home_ + "/hook'; exec sleep 100; fi\n"
           "echo served > '" + home_ + "/served'\n");
  TempDir proc;
  ListOnly(proc, {first, second});

  lumaset_test::RunResult r = lumaset_test::RunProgram(
      lumaset_test::LumasetProgram(), {"--batch", "--list"},
      {{"PATH", "/usr/bin:/bin"}, {"LUMASET_PROC_ROOT", proc.path()}, {"LUMASET_BATCH_TIMEOUT", "2"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Warning: lumaset for display :77 did not end within 2 seconds; its processes were stopped.\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(ReadFile(home_ + "/served"), "served\n") << "the next session was not served";
  for (const char* name : {"/hook", "/background"}) {
    const std::string pid = ReadFile(home_ + name);
    ASSERT_FALSE(pid.empty()) << name;
    bool ended = false;
    // Stopped processes may take a moment to vanish, so they are polled for up to 100 * 20 ms = 2
    // seconds. stoi ignores the newline after the number.
    for (int i = 0; i < 100 && !(ended = Ended(std::stoi(pid))); ++i) usleep(20000);
    EXPECT_TRUE(ended) << name << " still runs";
  }
}

TEST(BatchMode, DeadlineThatIsNoWholeNumberOfSecondsIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "batch mode runs as root";
  // With a valid deadline, an empty process folder would give status 0, so status 1 here comes
  // from the value alone.
  TempDir empty;
  for (const char* value : {"abc", "0", "-5", "1.5", ""}) {
    SCOPED_TRACE(value);
    lumaset_test::RunResult r = lumaset_test::RunProgram(
        lumaset_test::LumasetProgram(), {"--batch"},
        {{"PATH", "/usr/bin:/bin"}, {"LUMASET_PROC_ROOT", empty.path()}, {"LUMASET_BATCH_TIMEOUT", value}});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(std::string("Invalid LUMASET_BATCH_TIMEOUT `") + value + "'", 0), 0u) << r.err;
  }
}

// What one child launch shows on root's standard output and error when both
// are `sink` (the write end); `source` is the read end.
std::string ShownByChildLaunch(int sink, int source, const SessionEnvironment& env, const std::string& script) {
  // Text still buffered in cout is written out first, or it would end up in the sink and be taken
  // for the child's.
  std::cout.flush();
  const int saved_out = dup(STDOUT_FILENO), saved_err = dup(STDERR_FILENO);
  dup2(sink, STDOUT_FILENO);
  dup2(sink, STDERR_FILENO);
  // Takes over both ends it is given. Reading below ends just when no write end is open, so this
  // copy is closed now and the ones on 1 and 2 go when the saved descriptors are put back.
  close(sink);
  // Nothing reads the source until this returns, so the script's output must stay small enough for
  // the pipe or terminal buffer.
  run_batch_child("/bin/sh", {"sh", "-c", script}, UserEntry{"root", 0, 0, "/"}, env, std::chrono::seconds(30));
  dup2(saved_out, STDOUT_FILENO);
  dup2(saved_err, STDERR_FILENO);
  close(saved_out);
  close(saved_err);
  // Every write end is closed now: a pipe reads to its end, a terminal's
  // master to an error.
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = read(source, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<size_t>(n));
  close(source);
  return shown;
}

// A child's output and the display text, which come from another user, reach
// root's terminal without control sequences; a pipe or file gets every byte.
TEST(BatchChild, OutputToATerminalLosesItsControlSequencesAndToAPipeNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "the child takes a user's ids";
  // The display text carries a sequence that sets a window title. It appears in the "Running
  // lumaset" line, so that line has to be filtered as well as the child's output.
  const SessionEnvironment env = {{"DISPLAY", ":0\x1b]0;title\x07"}, {"PATH", "/usr/bin:/bin"}};
  const std::string script =
      "printf '\\033[31mred\\033[0m \\033]0;root@host\\007out\\n'; printf '\\033[2J\\033[Herr\\n' >&2";

  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Without raw mode the terminal would turn each "\n" into "\r\n", and the check for "\r" below
  // would fail.
  termios raw{};
  ASSERT_EQ(tcgetattr(slave, &raw), 0);
  cfmakeraw(&raw);  // the bytes as written, without line end translation
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);
  const std::string on_terminal = ShownByChildLaunch(slave, master, env, script);
  EXPECT_EQ(on_terminal.find_first_of("\x1b\x07\r"), std::string::npos) << testing::PrintToString(on_terminal);
  // Whole sequences go, not just their control bytes: "[31m" and "0;root@host" vanish too, which
  // leaves "red out".
  for (const char* line : {"Running lumaset as root for display :0\n", "red out\n", "err\n"})
    EXPECT_NE(on_terminal.find(line), std::string::npos) << line << " in " << testing::PrintToString(on_terminal);

  int ends[2];
  // With close-on-exec the original pipe ends do not stay open in the launched shell; the copies
  // that dup2 puts on 1 and 2 do not have the flag.
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const std::string through_pipe = ShownByChildLaunch(ends[1], ends[0], env, script);
  for (const char* line : {"Running lumaset as root for display :0\x1b]0;title\x07\n",
                           "\x1b[31mred\x1b[0m \x1b]0;root@host\x07out\n", "\x1b[2J\x1b[Herr\n"})
    EXPECT_NE(through_pipe.find(line), std::string::npos)
        << testing::PrintToString(line) << " in " << testing::PrintToString(through_pipe);
}

TEST(E2EBatchGreeting, ARunStartedByTheBatchModeNamesAUserWithoutEntryByNumber) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to take another user id";
  // The id must have no user entry, as the greeting is to fall back on the number.
  uid_t unknown = 54321;
  while (getpwuid(unknown) != nullptr) ++unknown;
  TempDir io;
  // The forked process writes its result here after giving up root, so the folder must be open to
  // any user.
  chmod(io.path().c_str(), 0777);
  pid_t pid = fork();
  if (pid == 0) {
    // The ids are changed in a forked process because the test program could not become root
    // again. It has to leave through _exit; returning would run the remaining tests a second time.
    if (setgid(unknown) != 0 || setuid(unknown) != 0) _exit(126);
    lumaset_test::RunResult r = lumaset_test::RunProgram(
        lumaset_test::LumasetProgram(), {"--list"}, {{"LUMASET_BATCH_PID", "1"}, {"HOME", "/nonexistent"}}, "", "/");
    WriteFile(io.Sub("out"), r.out, 0666);
    _exit(0);
  }
  // The result file is complete only after the child has ended.
  waitpid(pid, nullptr, 0);
  const std::string out = ReadFile(io.Sub("out"));
  EXPECT_EQ(out.substr(0, out.find('\n') + 1),
            "lumaset running as user #" + std::to_string(unknown) + " (started from batch instance)\n");
}

}  // namespace
}  // namespace lumaset
