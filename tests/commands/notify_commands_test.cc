// "notify": what reaches the desktop notifier from a message, every
// refusal (one warning in the log, "not a json!", nothing shown), and the
// Windows message box.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/desktop_notifier.h"
#include "commands/notify_commands.h"
#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

// Takes the place of the desktop notifier and keeps a copy of each request in the order of
// arrival. A test can then check both the content of a notification and, by an empty list, that
// none was delivered.
class RecordingNotifier : public agent::DesktopNotifier {
 public:
  void Deliver(const agent::NotificationRequest& request) override { requests.push_back(request); }
  std::vector<agent::NotificationRequest> requests;
};

class NotifyTest : public CommandTest {
 protected:
  // The handler finds the notifier through env, so the pointer has to be in place before the first
  // Send.
  NotifyTest() { env.notifier = &notifier; }
  RecordingNotifier notifier;
};

TEST_F(NotifyTest, EveryMemberReachesTheNotifier) {
  Outcome out = Send(R"({"cmd": "notify", "title": "Laundry", "message": "The washing machine is done",
      "actions": [{"id": "ok", "label": "OK"}, {"id": "later", "label": "Remind me"}],
      "timeout": 30, "urgency": "critical", "id": "wash-1"})");
  ASSERT_EQ(notifier.requests.size(), 1u);
  // This reference points into the vector, which may move its elements when the next request is
  // added. It must not be used after another Send.
  const auto& r = notifier.requests[0];
  EXPECT_EQ(r.title, "Laundry");
  EXPECT_EQ(r.message, "The washing machine is done");
  // Each pair holds the id first and the label second, in the order of the message.
  EXPECT_EQ(r.actions, (std::vector<std::pair<std::string, std::string>>{{"ok", "OK"}, {"later", "Remind me"}}));
  EXPECT_EQ(r.timeout_seconds, 30);
  EXPECT_EQ(r.urgency, agent::Urgency::kCritical);
  EXPECT_EQ(r.id, "wash-1");
  EXPECT_FALSE(Contains(out.console, "not a json!"));
  // The six members are reported as for every command, and nothing else.
  EXPECT_EQ(out.console.size(), 8u);
  EXPECT_EQ(out.console[3], "notify");

  // The least a message needs: the message; defaults for the rest.
  Send(R"({"cmd": "notify", "message": "", "id": 12})");
  ASSERT_EQ(notifier.requests.size(), 2u);
  // This message has an empty text and is still delivered: only a missing "message" member is
  // refused, not an empty one.
  EXPECT_EQ(notifier.requests[1].title, "relaymon");
  EXPECT_TRUE(notifier.requests[1].actions.empty());
  // A missing timeout stays distinct from 0, which is itself within the accepted range of 0 to
  // 86400.
  EXPECT_EQ(notifier.requests[1].timeout_seconds, std::nullopt);
  EXPECT_EQ(notifier.requests[1].urgency, agent::Urgency::kNormal);
  // A numeric id stays a number and is not turned into the text "12".
  EXPECT_EQ(notifier.requests[1].id, 12);
  Send(R"({"cmd": "notify", "message": "m"})");
  ASSERT_EQ(notifier.requests.size(), 3u);
  EXPECT_TRUE(notifier.requests[2].id.is_null());
}

TEST_F(NotifyTest, UnusableValuesAreRefusedWithOneWarning) {
  const std::string big(100 * 1024, 'x');
  // One byte over the limit. The warning expected for it names 4097 and 4096, which ties the
  // constant to that value.
  const std::string just_over(commands::kMaxNotifyMessage + 1, 'x');
  struct Case {
    std::string payload;
    std::string warning;
  };
  // Length limits are probed one past the edge: 257 for 256, 65 for 64 and five actions for four.
  // Types are checked strictly, so a timeout of "10" is not read as a number, and 2.5 is refused
  // for its type rather than its range.
  const std::vector<Case> cases = {
      {R"({"cmd": "notify", "title": "t"})", "no message"},
      {R"({"cmd": "notify", "message": 5})", "message is not text"},
      {R"({"cmd": "notify", "message": ")" + big + R"("})", "message has 102400 bytes, more than 4096"},
      {R"({"cmd": "notify", "message": ")" + just_over + R"("})", "message has 4097 bytes, more than 4096"},
      {R"({"cmd": "notify", "message": "a\u0000b"})", "message holds a NUL character"},
      {R"({"cmd": "notify", "message": "m", "title": ")" + std::string(257, 't') + R"("})",
       "title has 257 bytes, more than 256"},
      {R"({"cmd": "notify", "message": "m", "actions": {"id": "a"}})", "actions is not a list"},
      {R"({"cmd": "notify", "message": "m", "actions": [{"id": "a", "label": "A"}, {"id": "b", "label": "B"},
          {"id": "c", "label": "C"}, {"id": "d", "label": "D"}, {"id": "e", "label": "E"}]})",
       "actions has 5 entries, more than 4"},
      {R"({"cmd": "notify", "message": "m", "actions": [{"id": "a"}]})",
       R"(an action is not {"id": ..., "label": ...})"},
      {R"({"cmd": "notify", "message": "m", "actions": [{"id": "a", "label": "A", "x": 1}]})",
       R"(an action is not {"id": ..., "label": ...})"},
      {R"({"cmd": "notify", "message": "m", "actions": [{"id": "", "label": "A"}]})", "an action id is empty"},
      {R"({"cmd": "notify", "message": "m", "actions": [{"id": "a", "label": 3}]})", "an action label is not text"},
      {R"({"cmd": "notify", "message": "m", "actions": [{"id": "a", "label": "A"}, {"id": "a", "label": "B"}]})",
       "action id \"a\" is given twice"},
      {R"({"cmd": "notify", "message": "m", "timeout": 2.5})", "timeout is not a whole number of seconds"},
      {R"({"cmd": "notify", "message": "m", "timeout": -1})", "timeout -1 is not within 0 to 86400 seconds"},
      {R"({"cmd": "notify", "message": "m", "timeout": "10"})", "timeout is not a whole number of seconds"},
      {R"({"cmd": "notify", "message": "m", "urgency": "high"})", "urgency is not low, normal or critical"},
      {R"({"cmd": "notify", "message": "m", "id": [1]})", "id is neither text nor a whole number"},
      {R"({"cmd": "notify", "message": "m", "id": ")" + std::string(65, 'i') + R"("})",
       "id has 65 bytes, more than 64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.warning);
    Outcome out = Send(c.payload);
    // The list is not cleared between rows, so a single wrong delivery fails this row and the ones
    // after it.
    EXPECT_TRUE(notifier.requests.empty());
    ASSERT_FALSE(out.console.empty());
    EXPECT_EQ(out.console.back(), "not a json!");
    std::vector<std::string> warnings;
    // Only refusal lines are collected, since the log also holds the ordinary report of the
    // message. Comparing the whole list then proves that there was exactly one warning.
    for (const auto& line : out.log)
      if (line.rfind("WARNING | Refused", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, (std::vector<std::string>{"WARNING | Refused notify: " + c.warning}));
  }
}

TEST_F(NotifyTest, WindowsShowsADetachedMessageBoxAndSaysWhenItCannot) {
  // Keeps the host and changes only the system, which moves the output from the notifier to the
  // message box.
  identity.SetSystem("Windows", identity.host);
  Send(R"({"cmd": "notify", "title": "Laundry", "message": "Done", "actions": [{"id": "ok", "label": "OK"}]})");
  ASSERT_EQ(windows.boxes().size(), 1u);
  EXPECT_EQ(windows.boxes()[0].text, "Done");
  EXPECT_EQ(windows.boxes()[0].title, "Laundry");
  EXPECT_TRUE(notifier.requests.empty());

  // The fake now reports that it could not show the box, but it still records the request.
  windows.set_box_shown(false);
  Outcome out = Send(R"({"cmd": "notify", "message": "Again"})");
  EXPECT_TRUE(Contains(out.log, "WARNING | Notification not shown: too many message boxes are open"));
  // A box that cannot be shown is not bad input, so it gets a warning and not the catch-all.
  EXPECT_FALSE(Contains(out.console, "not a json!"));

  // Bad input is refused the same way as elsewhere.
  out = Send(R"({"cmd": "notify", "message": 1})");
  EXPECT_EQ(out.console.back(), "not a json!");
  // The two entries are "Done" and "Again"; the refused message added none.
  EXPECT_EQ(windows.boxes().size(), 2u);
}

}  // namespace
}  // namespace commands_test
