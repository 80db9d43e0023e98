#include "agent/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/support/temp_dir.h"

namespace {

TEST(AgentLog, LineIsLocalTimeLevelMessage) {
  std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| DEBUG \| Getting running proccesses\n)");
  EXPECT_TRUE(std::regex_match(agent::FormatLogLine("Getting running proccesses", "DEBUG", false), shape));
  std::string windows = agent::FormatLogLine("x", "INFO", true);
  EXPECT_EQ(windows.substr(windows.size() - 5), "| x\r\n");
}

TEST(AgentLog, FileLogAppendsMessagesUnchanged) {
  testing_support::TempDir dir;
  struct Case {
    bool windows;
    const char* shape;
  };
  for (const Case& c : {Case{false, R"(\S+ \S+ \| INFO \| first\n\S+ \S+ \| WARNING \| two\nlines \| with separator\n\S+ \S+ \| INFO \| 42\n\S+ \S+ \| INFO \| 2.5\n)"},
                        Case{true, R"(\S+ \S+ \| INFO \| first\r\n\S+ \S+ \| WARNING \| two\nlines \| with separator\r\n\S+ \S+ \| INFO \| 42\r\n\S+ \S+ \| INFO \| 2.5\r\n)"}}) {
    SCOPED_TRACE(c.windows);
    std::string path = dir.Sub(c.windows ? "windows.log" : "relaymon.log");
    agent::FileLog log(path, c.windows);
    log.writeLog("first");
    log.writeLog("two\nlines | with separator", "WARNING");
    log.writeLog(42);
    log.writeLog(2.5);
    auto text = testing_support::ReadFile(path);
    EXPECT_TRUE(std::regex_match(text, std::regex(c.shape))) << text;
  }
}

TEST(AgentLog, UnwritableLogIsSkipped) {
  testing_support::TempDir dir;
  agent::FileLog log(dir.Sub("missing-folder/relaymon.log"), false);
  log.writeLog("lost");  // must neither throw nor create the folder
  EXPECT_TRUE(testing_support::ReadFile(dir.Sub("missing-folder/relaymon.log")).empty());
}

}  // namespace
