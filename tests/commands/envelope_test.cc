// The command envelope: decoding, member report lines and their levels,
// dispatch, and the one catch-all answer.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/message_worker.h"
#include "commands/command_error.h"
#include "commands/command_message.h"
#include "commands/dispatch_table.h"
#include "commands/utf8_text.h"
#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

using commands::CommandMessage;
using commands::Member;

const std::vector<std::string> kAbsentConsole = {"Action not set",  "Cmd not set",
                                                 "Target Not Set",  "Status Not Set",
                                                 "Command Not Set", "Cmd_line Not Set"};
const std::vector<std::string> kAbsentLog = {
    "WARNING | Action not set", "WARNING | Cmd not set",     "WARNING | Target Not Set",
    "INFO | Status Not Set",    "INFO | Command Not Set",    "INFO | Cmd_line Not Set"};

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

using EnvelopeTest = CommandTest;

TEST_F(EnvelopeTest, PayloadsEndAsExpectedAndTheNextMessageIsStillHandled) {
  const std::string topic = "kelvane/systems/box";
  const std::vector<std::string> no_json = {"not a json!"};
  struct Case {
    const char* name;
    std::string payload;
    std::vector<std::string> console_after_payload;  // lines after topic and payload
    std::vector<std::string> log;
    std::string printed_payload = {};  // empty: the payload itself
  };
  const std::vector<Case> cases = {
      {"not JSON", "hello", no_json, {}},
      {"empty payload", "", no_json, {}},
      {"JSON followed by more text", "{\"cmd\":\"reboot\"} x", no_json, {}},
      {"invalid UTF-8 byte", "{\"cmd\":\"re\xffoot\"}", no_json, {}, "{\"cmd\":\"re\\xffoot\"}"},
      {"encoded surrogate", "{\"cmd\":\"\xed\xa0\x80\"}", no_json, {},
       "{\"cmd\":\"\\xed\\xa0\\x80\"}"},
      {"overlong slash", "{\"cmd\":\"\xc0\xaf\"}", no_json, {}, "{\"cmd\":\"\\xc0\\xaf\"}"},
      {"truncated sequence", "{\"cmd\":\"\xe2\x82\"}", no_json, {}, "{\"cmd\":\"\\xe2\\x82\"}"},
      {"empty object", "{}", Concat(kAbsentConsole, no_json), kAbsentLog},
      {"array", "[\"cmd\", \"distrib\"]", Concat(kAbsentConsole, no_json), kAbsentLog},
      {"string", "\"distrib\"", Concat(kAbsentConsole, no_json), kAbsentLog},
      {"number", "42", Concat(kAbsentConsole, no_json), kAbsentLog},
      {"null", "null", Concat(kAbsentConsole, no_json), kAbsentLog},
      {"unknown cmd ends quietly",
       "{\"cmd\": \"reboot\"}",
       {"Action not set", "reboot", "Target Not Set", "Status Not Set", "Command Not Set",
        "Cmd_line Not Set"},
       {"WARNING | Action not set", "INFO | reboot", "WARNING | Target Not Set",
        "INFO | Status Not Set", "INFO | Command Not Set", "INFO | Cmd_line Not Set"}},
      {"numeric cmd ends quietly",
       "{\"cmd\": 13}",
       {"Action not set", "13", "Target Not Set", "Status Not Set", "Command Not Set",
        "Cmd_line Not Set"},
       {"WARNING | Action not set", "INFO | 13", "WARNING | Target Not Set",
        "INFO | Status Not Set", "INFO | Command Not Set", "INFO | Cmd_line Not Set"}},
      {"byte-order mark is skipped",
       "\xEF\xBB\xBF{\"cmd\": \"reboot\", \"action\": \"go\"}",
       {"go", "reboot", "Target Not Set", "Status Not Set", "Command Not Set",
        "Cmd_line Not Set"},
       {"INFO | go", "INFO | reboot", "WARNING | Target Not Set", "INFO | Status Not Set",
        "INFO | Command Not Set", "INFO | Cmd_line Not Set"}},
      {"duplicate members: the last counts",
       "{\"cmd\": \"distrib\", \"target\": \"a\", \"cmd\": \"reboot\", \"target\": 7}",
       {"Action not set", "reboot", "7", "Status Not Set", "Command Not Set", "Cmd_line Not Set"},
       {"WARNING | Action not set", "INFO | reboot", "INFO | 7", "INFO | Status Not Set",
        "INFO | Command Not Set", "INFO | Cmd_line Not Set"}},
      {"printed forms of every kind of value",
       "{\"action\": 1e2, \"cmd\": false, \"target\": null, \"status\": true, "
       "\"command\": [1, \"a\"], \"cmd_line\": {\"k\": 2.5}, \"other\": 1}",
       {"100.0", "False", "None", "True", "[1,\"a\"]", "{\"k\":2.5}"},
       {"INFO | 100.0", "INFO | False", "INFO | None", "INFO | True", "INFO | [1,\"a\"]",
        "INFO | {\"k\":2.5}"}},
      {"no cmd in an object with other members",
       "{\"action\": \"x\", \"target\": \"vm\"}",
       {"x", "Cmd not set", "vm", "Status Not Set", "Command Not Set", "Cmd_line Not Set",
        "not a json!"},
       {"INFO | x", "WARNING | Cmd not set", "INFO | vm", "INFO | Status Not Set",
        "INFO | Command Not Set", "INFO | Cmd_line Not Set"}},
      {"deep nesting is refused, not a crash", std::string(100000, '['), no_json, {}, "deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    session.Clear();
    Outcome out = Send(c.payload);
    // The topic, the payload on one line, then the member lines.
    ASSERT_GE(out.console.size(), 2u);
    EXPECT_EQ(out.console[0], topic);
    if (c.printed_payload != "deep") {
      EXPECT_EQ(out.console[1], c.printed_payload.empty() ? c.payload : c.printed_payload);
    }
    std::vector<std::string> after(out.console.begin() + 2, out.console.end());
    EXPECT_EQ(after, c.console_after_payload);
    EXPECT_EQ(out.log, c.log);
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_TRUE(session.attempts().empty());

    // The agent goes on: the next message is handled normally.
    Send("{\"cmd\": \"distrib\"}");
    ASSERT_EQ(Started().size(), 1u);
    EXPECT_EQ(Started()[0], (platform::Argv{"/bin/systemctl", "restart", "mqtt"}));
  }
}

// The agent hands on_message to its message worker as it is: whatever a
// handler throws ends in on_message's own answer, nothing reaches the
// worker's last-resort catch, and the worker handles the next message.
TEST_F(EnvelopeTest, WhateverAHandlerThrowsEndsInNotAJsonAndTheWorkerGoesOn) {
  int calls = 0;
  runner.SetResponder([&calls](const testing_support::RecordedCall&) -> platform::CaptureResult {
    switch (calls++) {
      case 0: throw platform::ProcessError("cannot start");
      case 1: throw std::runtime_error("boom");
      case 2: throw 7;
      default: return {};
    }
  });
  {
    agent::MessageWorker worker(env, [this](const std::string& topic, const std::string& payload) {
      commands::on_message(env, topic, payload);
    });
    for (int i = 0; i < 4; ++i) worker.Enqueue("kelvane/systems/box", R"({"cmd": "distrib"})");
  }  // the worker handles everything queued before it ends
  // The line after each run of the handler: the answer to a failure, or
  // nothing after the last message, which went through.
  std::vector<std::string> after_handler;
  const auto lines = t.console.lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == "distributin313g") after_handler.push_back(i + 1 < lines.size() ? lines[i + 1] : "(end)");
  EXPECT_EQ(after_handler, (std::vector<std::string>{"not a json!", "not a json!", "not a json!", "(end)"}));
  EXPECT_EQ(Started().size(), 4u);
}

TEST(CommandMessageTest, PrintedFormOfMemberValues) {
  struct Case {
    const char* json;
    const char* printed;
    bool is_text;
  };
  const Case cases[] = {
      {"\"Start\"", "Start", true},
      {"\"\"", "", true},
      {"-3", "-3", false},
      {"12", "12", false},
      {"18446744073709551615", "18446744073709551615", false},
      {"123456789012345678901234567890", "123456789012345678901234567890", false},
      {"1.0", "1.0", false},
      {"0.25", "0.25", false},
      {"1e2", "100.0", false},
      {"-0.0", "-0.0", false},
      {"1e-5", "1e-05", false},
      {"true", "True", false},
      {"false", "False", false},
      {"null", "None", false},
      {"\"caf\\u00e9\"", "caf\xc3\xa9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    CommandMessage msg = CommandMessage::Parse(std::string("{\"target\": ") + c.json + "}");
    ASSERT_TRUE(msg.Get(Member::target).has_value());
    EXPECT_EQ(msg.Printed(Member::target), c.printed);
    EXPECT_EQ(msg.Get(Member::target)->is_text(), c.is_text);
  }
}

TEST(CommandMessageTest, OnlyTextEqualsAWordAndTextRequiresText) {
  CommandMessage msg = CommandMessage::Parse(
      "{\"cmd\": \"start\", \"status\": 1, \"command\": \"Start\", \"target\": [\"start\"]}");
  EXPECT_TRUE(msg.Is(Member::cmd, "start"));
  EXPECT_FALSE(msg.Is(Member::command, "start"));  // case-sensitive
  EXPECT_FALSE(msg.Is(Member::status, "1"));        // a number never equals a text
  EXPECT_FALSE(msg.Is(Member::target, "start"));
  EXPECT_FALSE(msg.Is(Member::action, "start"));    // absent
  EXPECT_THROW(msg.Text(Member::status), commands::CommandError);
  EXPECT_THROW(msg.Text(Member::action), commands::CommandError);
  EXPECT_THROW(msg.Printed(Member::cmd_line), commands::CommandError);
  EXPECT_EQ(msg.Printed(Member::status), "1");
}

TEST(Utf8TextTest, StrictCheckAndPrintableForm) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ASCII", "plain", true},
      {"two-byte", "\xc3\xa9", true},
      {"three-byte", "\xe2\x82\xac", true},
      {"four-byte", "\xf0\x9f\x98\x80", true},
      {"highest code point", "\xf4\x8f\xbf\xbf", true},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"overlong two-byte", "\xc1\xbf", false},
      {"overlong three-byte", "\xe0\x80\xaf", false},
      {"surrogate", "\xed\xb0\x80", false},
      {"lone continuation", "\x80", false},
      {"truncated at end", "ab\xe2\x82", false},
      {"NUL is valid", std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(commands::IsValidUtf8(c.bytes), c.valid);
    if (c.valid) {
      EXPECT_EQ(commands::PrintableBytes(c.bytes), c.bytes);
    }
  }
  EXPECT_EQ(commands::PrintableBytes("a\xff" "b\xe2\x82"), "a\\xffb\\xe2\\x82");
}

TEST(DispatchTableTest, NamesInTheirComparisonOrder) {
  std::vector<std::string> names;
  for (const auto& entry : commands::CommandTable()) names.emplace_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string>{"command", "nas_cmd", "distrib", "uci", "banip", "vnc",
                                             "getstats", "display", "display2", "displ", "xrandr",
                                             "suspend", "stats", "notify"}));
}

}  // namespace
}  // namespace commands_test
