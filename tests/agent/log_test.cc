#include "agent/log.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/agent/agent_test_settings.h"

namespace {

class AgentLog : public testing_support::AgentSettingsTest {};

TEST_F(AgentLog, LineIsLocalTimeLevelMessage) {
  std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \| DEBUG \| Getting running proccesses\n)");
  EXPECT_TRUE(std::regex_match(agent::FormatLogLine("Getting running proccesses", "DEBUG", false), shape));
  std::string windows = agent::FormatLogLine("x", "INFO", true);
  EXPECT_EQ(windows.substr(windows.size() - 5), "| x\r\n");
}

TEST_F(AgentLog, AppendsMessagesUnchanged) {
  agent::writeLog("first");
  agent::writeLog("two\nlines | with separator", "WARNING");
  agent::writeLog(42);
  auto text = testing_support::ReadFile(settings_.LOG_PATH);
  std::regex shape(
      R"(\S+ \S+ \| INFO \| first\n\S+ \S+ \| WARNING \| two\nlines \| with separator\n\S+ \S+ \| INFO \| 42\n)");
  EXPECT_TRUE(std::regex_match(text, shape)) << text;
}

TEST_F(AgentLog, UnwritableLogIsSkipped) {
  settings_.LOG_PATH = dir_.Sub("missing-folder/relaymon.log");
  Install();
  agent::writeLog("lost");  // must neither throw nor create the folder
  EXPECT_TRUE(testing_support::ReadFile(settings_.LOG_PATH).empty());
}

}  // namespace
