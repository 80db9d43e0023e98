/*
 * Pins the text that ordered records and agent::Stats turn into as JSON, compared character for
 * character, including the space after each colon and comma. The first test feeds records straight
 * to ToOrderedJson, and the others go through Stats, whose Set and ToJson are also run from two
 * threads at once.
 */
#include <gtest/gtest.h>

#include <thread>

#include "agent/ordered_json.h"
#include "agent/stats.h"

namespace {

TEST(StatsJson, OrderedMembersAndEscapes) {
  using agent::OrderedRecord;
  struct Case {
    const char* name;
    // The type of a value decides its form: the string "2" keeps its quotes, 1LL is bare, and the
    // double 100.0 keeps its ".0".
    OrderedRecord record;
    const char* json;
  } cases[] = {
      {"empty", {}, "{}"},
      {"text and integer", {{"vpnclient1", std::string("2")}, {"fw", 1LL}}, R"({"vpnclient1": "2", "fw": 1})"},
      {"negative integer", {{"n", -7LL}}, R"({"n": -7})"},
      {"fraction", {{"MEM_UTIL", 12.5}, {"z", 100.0}}, R"({"MEM_UTIL": 12.5, "z": 100.0})"},
      {"quote and backslash", {{"k", std::string("a\"b\\c")}}, R"({"k": "a\"b\\c"})"},
      {"short control escapes", {{"k", std::string("\b\f\n\r\t")}}, R"({"k": "\b\f\n\r\t"})"},
      {"other control characters", {{"k", std::string("\x01\x1f")}}, R"({"k": "\u0001\u001f"})"},
      {"slash and DEL stay", {{"k", std::string("a/b\x7f")}}, "{\"k\": \"a/b\x7f\"}"},
      {"non-ASCII lower-case hex", {{"k", std::string("\xc3\xa9\xe2\x82\xac")}}, R"({"k": "\u00e9\u20ac"})"},
      {"beyond U+FFFF as surrogates", {{"k", std::string("\xf0\x9f\x98\x80")}}, R"({"k": "\ud83d\ude00"})"},
      {"escaped key", {{"k\n", std::string("")}}, R"({"k\n": ""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent::ToOrderedJson(c.record), c.json);
  }
}

TEST(StatsJson, SettingAKeyAgainKeepsItsPlace) {
  agent::Stats s;
  s.Set("vpnclient1", std::string("0"));
  s.Set("fw", 0LL);
  // The second round changes both values, yet vpnclient1 stays ahead of fw, and the new key banip
  // goes last.
  s.Set("vpnclient1", std::string("2"));
  s.Set("fw", 1LL);
  s.Set("banip", std::string("enabled"));
  EXPECT_EQ(s.ToJson(), R"({"vpnclient1": "2", "fw": 1, "banip": "enabled"})");
}

TEST(StatsJson, ConcurrentUpdatesAndSerialisationsStayWhole) {
  agent::Stats s;
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i) s.Set("k" + std::to_string(i % 7), static_cast<long long>(i));
  });
  for (int i = 0; i < 2000; ++i) {
    // The text may still be "{}" if the writer has not set a key yet, which passes both checks.
    std::string json = s.ToJson();
    ASSERT_EQ(json.front(), '{');
    ASSERT_EQ(json.back(), '}');
  }
  // Only after the join are all writes done, and i % 7 has then given the keys k0 to k6.
  writer.join();
  EXPECT_EQ(s.Snapshot().size(), 7u);
}

}  // namespace
