// The agent's state shared by the network thread and the main loop, driven
// from several threads at once: the log, the console and the router status
// record. Lines must never mix or be lost; under ThreadSanitizer
// (scripts/check-sanitizers) this is also the race check of those locks.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "agent/console.h"
#include "agent/log.h"
#include "agent/stats.h"
#include "tests/agent/agent_test_settings.h"

namespace {

class SharedStateThreads : public testing_support::AgentSettingsTest {};

TEST_F(SharedStateThreads, LogConsoleAndStatsFromFourThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  // The console goes to a file for the length of the test.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const std::string console = dir_.Sub("console.txt");
  const int fd = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ::dup2(fd, 1);
  ::close(fd);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      const std::string filler(200, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        agent::writeLog("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + filler);
        agent::print("console " + std::to_string(t) + " " + filler);
        agent::stats().Set("key" + std::to_string(i % 5), static_cast<long long>(i));
        (void)agent::stats().ToJson();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);

  // "<time> | INFO | thread T line N " + 200 times the letter of thread T.
  auto whole = [](const std::string& line, const std::string& prefix, size_t digit_at) {
    if (line.size() < 200 || line.find(prefix) == std::string::npos) return false;
    const char letter = static_cast<char>('a' + (line[digit_at] - '0'));
    return line.find_first_not_of(letter, line.size() - 200) == std::string::npos &&
           line[line.size() - 201] == ' ';
  };
  auto lines = testing_support::ReadLines(settings_.LOG_PATH);
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    const size_t at = line.find(" | INFO | thread ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_TRUE(whole(line, " | INFO | thread ", at + 17)) << line;
  }
  auto printed = testing_support::ReadLines(console);
  ASSERT_EQ(printed.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : printed) {
    ASSERT_EQ(line.size(), 210u) << line;
    ASSERT_TRUE(whole(line, "console ", 8)) << line;
  }
  EXPECT_EQ(agent::stats().Snapshot().size(), 5u);
}

}  // namespace
