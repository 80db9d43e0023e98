/*
 * Checks that FileLog writes one well-formed line per message and that a log it cannot or should
 * not write never stops the caller. The first tests cover the line format, the line ends and the
 * escaping of control characters. The later ones put links, FIFOs, foreign files or open folders
 * where the log should be, write twice or more, and look at what reached stderr and the disk.
 * Since a wrong open could hang for good, the FIFO and planted-file tests write through
 * ReturnsWithin, which uses the log last set by UseLog.
 */
#include "agent/log.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <thread>

#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::ReadLines;
using testing_support::WriteFile;

class AgentLog : public ::testing::Test {
 protected:
  // A write to the log on a thread of its own; false when it has not
  // returned within `limit` (the thread is then left behind, blocked, and
  // keeps the log alive).
  bool ReturnsWithin(std::chrono::milliseconds limit, const std::string& msg) {
    // The promise is shared with the thread because that thread may outlive this call; a promise
    // on the stack would be destroyed under it.
    auto done = std::make_shared<std::promise<void>>();
    auto returned = done->get_future();
    // Detached, since joining a blocked writer would hang the test, and so would the destructor of
    // a future from std::async. The lambda holds its own reference to the log, so a later UseLog
    // does not destroy it in use.
    std::thread([done, log = log_, msg] {
      log->writeLog(msg);
      done->set_value();
    }).detach();
    return returned.wait_for(limit) == std::future_status::ready;
  }
  void UseLog(const std::string& path) { log_ = std::make_shared<agent::FileLog>(path, false); }

  testing_support::TempDir dir_;
  std::shared_ptr<agent::FileLog> log_;
};

TEST_F(AgentLog, LineIsLocalTimeLevelMessage) {
  std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| DEBUG \| Getting running proccesses\n)");
  EXPECT_TRUE(std::regex_match(agent::FormatLogLine("Getting running proccesses", "DEBUG", false), shape));
  std::string windows = agent::FormatLogLine("x", "INFO", true);
  // The last five characters are the bar, the space, the x and the two-character line end.
  EXPECT_EQ(windows.substr(windows.size() - 5), "| x\r\n");
}

TEST_F(AgentLog, AppendsOneLinePerMessage) {
  struct Case {
    bool windows;
    const char* end;
  };
  // The line end follows the flag and not the system the test runs on, so both forms are checked
  // here.
  for (const Case& c : {Case{false, "\n"}, Case{true, "\r\n"}}) {
    SCOPED_TRACE(c.windows);
    const std::string path = dir_.Sub(c.windows ? "windows.log" : "relaymon.log");
    agent::FileLog log(path, c.windows);
    log.writeLog("first");
    log.writeLog("two\nlines | with separator", "WARNING");
    log.writeLog(42);
    log.writeLog(2.5);
    auto text = ReadFile(path);
    const std::string e = c.end;
    // The pattern must match the whole file, so an extra or broken line fails. The newline inside
    // the second message has to appear as a backslash and an n, while the separator in it stays as
    // it is.
    std::regex shape(R"(\S+ \S+ \| INFO \| first)" + e + R"(\S+ \S+ \| WARNING \| two\\nlines \| with separator)" + e +
                     R"(\S+ \S+ \| INFO \| 42)" + e + R"(\S+ \S+ \| INFO \| 2.5)" + e);
    EXPECT_TRUE(std::regex_match(text, shape)) << text;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; what is left must be read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

TEST_F(AgentLog, ValueCannotForgeALine) {
  const std::string path = dir_.Sub("relaymon.log");
  agent::FileLog log(path, false);
  log.writeLog("Target: x\n2026-01-01 00:00:00 | INFO | forged");
  // The level is escaped like the message, otherwise a line break in it would start a new line
  // just as well.
  log.writeLog("x\r2026-01-01 00:00:00 | INFO | forged", "INFO\nWARNING");
  auto lines = ReadLines(path);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("| Target: x\\n2026-01-01 00:00:00 | INFO | forged"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("| INFO\\nWARNING | x\\r2026"), std::string::npos) << lines[1];

  struct Case {
    std::string text, escaped;
  };
  // Tab, newline and carriage return get their short forms, other control characters a \x with two
  // hex digits. The second row gives its length of 9, as the string would otherwise end at the
  // NUL. Backslashes stay single, so a path remains readable.
  const Case cases[] = {
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
      {"esc\x1b[2Jdel\x7f", "esc\\x1b[2Jdel\\x7f"},
      {"c:\\Program Files\\tobryn", "c:\\Program Files\\tobryn"},  // backslashes stay
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},                 // UTF-8 stays
  };
  for (const auto& c : cases) EXPECT_EQ(agent::EscapeControlCharacters(c.text), c.escaped);
}

// A log path in a folder others can write to (/tmp, say) must not let
// them redirect, block or silence the agent's log.
TEST_F(AgentLog, RefusesPlantedLogTargetsWithoutBlockingAndSaysSoOnce) {
  const std::string victim = dir_.Sub("victim");
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> plant;  // false: not possible here
    // An empty reason is found in any text, so the FIFO row accepts whatever cause is reported;
    // the other rows name theirs.
    const char* reason;
  };
  const Case cases[] = {
      {"symbolic link to another file",
       [&](const std::string& p) { return symlink(victim.c_str(), p.c_str()) == 0; }, "symbolic link"},
      {"dangling symbolic link",
       [&](const std::string& p) { return symlink(dir_.Sub("nowhere").c_str(), p.c_str()) == 0; },
       "symbolic link"},
      {"FIFO without a reader", [](const std::string& p) { return mkfifo(p.c_str(), 0666) == 0; }, ""},
      {"hard link to another file",
       [&](const std::string& p) { return link(victim.c_str(), p.c_str()) == 0; }, "more than one name"},
      {"file of another user",
       [](const std::string& p) {
         passwd* nobody = getpwnam("nobody");
         WriteFile(p, "", 0666);
         // Giving a file away needs root, so for an ordinary user this is false and the case is
         // skipped.
         return geteuid() == 0 && nobody != nullptr && chown(p.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
       },
       "another user"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, so the check at the end judges this case's writes alone.
    WriteFile(victim, "untouched\n");
    const std::string path = dir_.Sub("planted" + std::to_string(n++) + ".log");
    if (!c.plant(path)) {
      std::printf("skipped (needs root): %s\n", c.name);
      continue;
    }
    UseLog(path);  // a log of its own: the report below belongs to this case only
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ReturnsWithin(5s, "first"));
    EXPECT_TRUE(ReturnsWithin(5s, "second"));
    std::string err = testing::internal::GetCapturedStderr();
    // Two failed writes and a single line on stderr: the refusal is reported at the first one and
    // not repeated.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    EXPECT_EQ(ReadFile(victim), "untouched\n");
    // Writing through the dangling link would have created its target.
    EXPECT_TRUE(ReadFile(dir_.Sub("nowhere")).empty());
  }
}

TEST_F(AgentLog, FifoWithAReaderGetsNothingAndDoesNotBlock) {
  const std::string fifo = dir_.Sub("fifo.log");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opening without blocking succeeds although there is no writer yet. With a reader in place a
  // writer's open would succeed too, so the log has to refuse the FIFO by its file type.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  UseLog(fifo);
  testing::internal::CaptureStderr();
  // Enough lines to fill a pipe that nobody reads.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ReturnsWithin(5s, std::string(70000, 'x')));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
  char buf[16];
  // Both 0, for no writer, and -1, for no data yet, mean that nothing arrived.
  EXPECT_LT(read(reader, buf, sizeof buf), 1);
  close(reader);
}

// The default log's folder: made when missing (with the folders above it),
// refused when another user could plant or swap the log in it.
TEST_F(AgentLog, DefaultLogFolderIsMadePrivateOrRefused) {
  struct Case {
    const char* name;
    const char* folder;                                      // under the case's own folder
    std::function<bool(const std::string& folder)> prepare;  // false: not possible here
    const char* refusal;                                     // empty: the line is written
  };
  auto nothing = [](const std::string&) { return true; };
  // The modes are set by chmod after mkdir because the umask takes bits away from the mode given
  // to mkdir: under 022, 0777 would become 0755 and the folder would not be open to others.
  const Case cases[] = {
      {"missing, with missing folders above", "state/app/relaymon", nothing, ""},
      {"private already", "relaymon", [](const std::string& f) { return mkdir(f.c_str(), 0700) == 0; }, ""},
      {"writable by others", "relaymon",
       [](const std::string& f) { return mkdir(f.c_str(), 0700) == 0 && chmod(f.c_str(), 0777) == 0; },
       "is writable by other users"},
      {"writable by its group", "relaymon",
       [](const std::string& f) { return mkdir(f.c_str(), 0700) == 0 && chmod(f.c_str(), 0770) == 0; },
       "is writable by other users"},
      {"another user's", "relaymon",
       [](const std::string& f) {
         passwd* nobody = getpwnam("nobody");
         return geteuid() == 0 && nobody != nullptr && mkdir(f.c_str(), 0700) == 0 &&
                chown(f.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
       },
       "belongs to another user"},
      {"a link to a private folder", "relaymon",
       [](const std::string& f) {
         return mkdir((f + "-target").c_str(), 0700) == 0 && symlink((f + "-target").c_str(), f.c_str()) == 0;
       },
       "is a symbolic link"},
      {"a file", "relaymon", [](const std::string& f) { return WriteFile(f, ""), true; }, "is not a folder"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh parent for each case, because most of them use the same folder name.
    const std::string above = dir_.Sub("case" + std::to_string(n++));
    ASSERT_EQ(mkdir(above.c_str(), 0755), 0);
    const std::string folder = above + "/" + c.folder, path = folder + "/relaymon.log";
    if (!c.prepare(folder)) {
      std::printf("skipped (needs root): %s\n", c.name);
      continue;
    }
    agent::FileLog log(path, false, /*private_folder=*/true);
    testing::internal::CaptureStderr();
    log.writeLog("first");
    log.writeLog("second");
    std::string err = testing::internal::GetCapturedStderr();
    if (std::string(c.refusal).empty()) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(ReadLines(path).size(), 2u);
      // Walks up from the log's folder to the case's own: for the first case that is relaymon, app
      // and state, and all three must be private, not just the last. The parent, made with 0755,
      // is left out.
      for (std::string f = folder; f != above; f = f.substr(0, f.rfind('/'))) {
        struct stat st {};
        ASSERT_EQ(stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
      }
    } else {
      // Compared as a whole, so this also proves that the second write added no further report.
      EXPECT_EQ(err, "relaymon: the log " + path + " is not written: the folder " + folder + " " + c.refusal + "\n");
      EXPECT_TRUE(ReadFile(path).empty());
    }
  }
  // A log whose folder is not to be kept private (a LOG_PATH that is set)
  // is written wherever it is.
  const std::string shared = dir_.Sub("shared");
  ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
  // Open to all with the sticky bit, as /tmp usually is; the private-folder check would refuse it.
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  agent::FileLog log(shared + "/relaymon.log", false);
  log.writeLog("kept");
  EXPECT_EQ(ReadLines(shared + "/relaymon.log").size(), 1u);
}

TEST_F(AgentLog, UnwritableLogIsSkipped) {
  agent::FileLog log(dir_.Sub("missing-folder/relaymon.log"), false);
  // Captured to keep the message out of the test's output; its text is not checked.
  testing::internal::CaptureStderr();
  log.writeLog("lost");  // must neither throw nor create the folder
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ReadFile(dir_.Sub("missing-folder/relaymon.log")).empty());
}

}  // namespace
