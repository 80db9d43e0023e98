// The templates of the notify and event entities rendered by Jinja2, the
// engine of Home Assistant's templates (its to_json filter added as it
// behaves there): the notify entity's message becomes a "notify" command,
// and every answer the notifier publishes becomes an event of one of the
// entity's event types.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "agent/discovery_config.h"
#include "platform/process_runner.h"
#include "tests/support/temp_dir.h"

namespace {

using json = nlohmann::json;

// Renders each of `cases` ({"template": ..., "variables": {...}}) and
// returns the texts, or a null json when Jinja2 is not there.
json Render(const json& cases) {
  // A null result makes the caller skip the rendering checks, so a machine without the interpreter
  // does not fail the test.
  if (access("/usr/bin/python3", X_OK) != 0) return nullptr;
  testing_support::TempDir dir;
  testing_support::WriteFile(dir.Sub("cases.json"), cases.dump());
  // Exit status 77 is kept for a missing Jinja2, apart from the status 1 Python gives for an
  // uncaught error such as a broken template. With jinja2.Undefined a variable the case does not
  // pass is falsy and prints as empty text instead of raising. The texts are printed as one JSON
  // array in the order of the cases.
  testing_support::WriteFile(dir.Sub("render.py"), R"(import json, sys
try:
    import jinja2
except ImportError:
    sys.exit(77)
env = jinja2.Environment(undefined=jinja2.Undefined)
env.filters["to_json"] = lambda v: json.dumps(v)
out = []
for c in json.load(open(sys.argv[1])):
    out.append(env.from_string(c["template"]).render(**c["variables"]))
print(json.dumps(out))
)");
  platform::ProcessRunner runner;
  auto result = runner.RunAndCapture({"/usr/bin/python3", dir.Sub("render.py"), dir.Sub("cases.json")});
  if (result.status == 77) return nullptr;
  // ASSERT_EQ needs a function returning void, so a failed run goes on to the parse below, which
  // throws if the output is not JSON.
  EXPECT_EQ(result.status, 0) << result.output;
  return json::parse(result.output);
}

TEST(DiscoveryTemplates, NotifyBuildsTheCommandAndEveryAnswerIsAnEventOfItsTypes) {
  agent::DiscoveryInputs in{"desk", agent::RoleOf("desk", "Linux"), "kelvane", "homeassistant", "1.0"};
  // Both start as null, so the is_object() checks after the loop fail if a topic was not among the
  // configurations.
  json notify, event;
  for (const auto& m : agent::RoleConfigs(in)) {
    if (m.topic == "homeassistant/notify/desk/notify/config") notify = json::parse(m.payload);
    if (m.topic == "homeassistant/event/desk/notify_event/config") event = json::parse(m.payload);
  }
  ASSERT_TRUE(notify.is_object());
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(notify["command_topic"], "kelvane/systems/desk");
  EXPECT_EQ(event["state_topic"], "kelvane/notify/desk/event");
  EXPECT_EQ(event["event_types"], json::array({"action", "expired", "dismissed", "closed", "undefined"}));

  // The quotes and the newline break the command's JSON unless the template escapes them, and the
  // braces must come through as plain text.
  const std::string message = "Door \"front\" is open\n{{ not a template }}";
  json cases = json::array();
  // No title is passed here, so the template has to supply its own, "Home Assistant".
  cases.push_back({{"template", notify["command_template"]}, {"variables", {{"value", message}}}});
  cases.push_back({{"template", notify["command_template"]}, {"variables", {{"value", "m"}, {"title", "Alarm"}}}});
  // In each answer exactly one of "action" and "closed" is non-null. The numeric id 7 checks that
  // ids keep their JSON type.
  const std::vector<json> answers = {
      {{"id", "wash-1"}, {"action", "remind"}, {"closed", nullptr}},
      {{"id", 7}, {"action", nullptr}, {"closed", "expired"}},
      {{"id", "x"}, {"action", nullptr}, {"closed", "dismissed"}},
      {{"id", "x"}, {"action", nullptr}, {"closed", "closed"}},
      {{"id", "x"}, {"action", nullptr}, {"closed", "undefined"}},
  };
  for (const auto& a : answers)
    cases.push_back({{"template", event["value_template"]}, {"variables", {{"value_json", a}}}});
  const json rendered = Render(cases);
  if (rendered.is_null()) GTEST_SKIP() << "python3-jinja2 is not installed";
  ASSERT_EQ(rendered.size(), cases.size());

  EXPECT_EQ(json::parse(rendered[0].get<std::string>()),
            (json{{"cmd", "notify"}, {"title", "Home Assistant"}, {"message", message}}));
  EXPECT_EQ(json::parse(rendered[1].get<std::string>()),
            (json{{"cmd", "notify"}, {"title", "Alarm"}, {"message", "m"}}));
  // The two notify cases were pushed first, so answer i is at rendered[2 + i].
  for (size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(answers[i].dump());
    const json e = json::parse(rendered[2 + i].get<std::string>());
    // A pressed action gives the fixed type "action", whatever its name: "remind" stays in the
    // "action" field. Otherwise the closing reason is the type, so id 7 gives "expired".
    const json type = answers[i]["action"].is_null() ? answers[i]["closed"] : json("action");
    EXPECT_EQ(e["event_type"], type);
    EXPECT_NE(std::find(event["event_types"].begin(), event["event_types"].end(), e["event_type"]),
              event["event_types"].end());
    EXPECT_EQ(e["id"], answers[i]["id"]);
    // For a closed notification this must be a JSON null; the string "None" or "null" would not
    // compare equal.
    EXPECT_EQ(e["action"], answers[i]["action"]);
  }
}

}  // namespace
