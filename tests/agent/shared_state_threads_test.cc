// The agent's state shared by the network thread and the main loop, driven
// from several threads at once: the file log, the stream console and the
// router status record. Lines must never mix or be lost; under
// ThreadSanitizer (scripts/check-sanitizers) this is also the race check of
// those locks.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "agent/console.h"
#include "agent/log.h"
#include "agent/stats.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SharedStateThreads, LogConsoleAndStatsFromFourThreadsStayWhole) {
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  testing_support::TempDir dir;
  const std::string console_path = dir.Sub("console.txt");
  std::FILE* stream = std::fopen(console_path.c_str(), "w");
  ASSERT_NE(stream, nullptr);
  agent::StreamConsole console(stream);
  agent::FileLog log(dir.Sub("relaymon.log"), false);
  agent::Stats stats;

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &console, &log, &stats] {
      const std::string filler(200, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) {
        log.writeLog("thread " + std::to_string(t) + " line " + std::to_string(i) + " " + filler);
        console.print("console " + std::to_string(t) + " " + filler);
        stats.Set("key" + std::to_string(i % 5), static_cast<long long>(i));
        (void)stats.ToJson();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::fclose(stream);

  // "<time> | INFO | thread T line N " + 200 times the letter of thread T.
  auto whole = [](const std::string& line, const std::string& prefix, size_t digit_at) {
    if (line.size() < 200 || line.find(prefix) == std::string::npos) return false;
    const char letter = static_cast<char>('a' + (line[digit_at] - '0'));
    return line.find_first_not_of(letter, line.size() - 200) == std::string::npos &&
           line[line.size() - 201] == ' ';
  };
  auto lines = testing_support::ReadLines(dir.Sub("relaymon.log"));
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : lines) {
    const size_t at = line.find(" | INFO | thread ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_TRUE(whole(line, " | INFO | thread ", at + 17)) << line;
  }
  auto printed = testing_support::ReadLines(console_path);
  ASSERT_EQ(printed.size(), static_cast<size_t>(kThreads * kLines));
  for (const auto& line : printed) {
    ASSERT_EQ(line.size(), 210u) << line;
    ASSERT_TRUE(whole(line, "console ", 8)) << line;
  }
  EXPECT_EQ(stats.Snapshot().size(), 5u);
}

}  // namespace
