// Display and desktop commands on Linux and, with the injected system name,
// on Windows.
#include <gtest/gtest.h>

#include "tests/commands/command_fixture.h"

namespace commands_test {
namespace {

using testing_support::PublishedMessage;
using testing_support::RecordedCall;

using DisplayCommandTest = CommandTest;

// Splits at spaces, and a run of spaces gives no empty words: "a  b" becomes {"a", "b"}. It knows
// no quoting, so it suits only commands whose arguments hold no spaces.
platform::Argv Words(const std::string& text) {
  platform::Argv out;
  std::string w;
  for (char c : text) {
    if (c == ' ') {
      if (!w.empty()) out.push_back(w);
      w.clear();
    } else {
      w += c;
    }
  }
  // The last word has no space after it to push it out.
  if (!w.empty()) out.push_back(w);
  return out;
}

TEST_F(DisplayCommandTest, XrandrLayoutsOnLinux) {
  const std::string P = "--primary --auto --mode 1920x1080", R = "--auto --right-of HDMI-2 --mode 1920x1080",
                    L = "--auto --left-of HDMI-2 --mode 1920x1080", ON = "--auto --mode 1920x1080",
                    OFF = "--off";
  // Settings a to d go to the first output, DVI-I-2-1, the third output and eDP-1, in that fixed
  // order. For midleft, layout(P, OFF, L, OFF) makes HDMI-2 primary, puts HDMI-1 to its left and
  // turns the other two off. Only "left" swaps the first and third outputs, which makes HDMI-1 the
  // primary one.
  auto layout = [](std::string a, std::string b, std::string c, std::string d, std::string first = "HDMI-2",
                   std::string third = "HDMI-1") {
    return "xrandr --output " + first + " " + a + " --output DVI-I-2-1 " + b + " --output " + third + " " + c +
           " --output eDP-1 " + d;
  };
  struct Case {
    const char* target;
    std::string command;  // empty: nothing runs
  };
  const Case cases[] = {
      {"mid", layout(P, OFF, OFF, OFF)},
      {"left", layout(P, OFF, OFF, OFF, "HDMI-1", "HDMI-2")},
      {"all", layout(P, R, L, R)},
      {"midleft", layout(P, OFF, L, OFF)},
      {"midtop", layout(P, R, OFF, OFF)},
      {"midleftbuild", layout(P, OFF, L, R)},
      {"midbuild", layout(P, OFF, OFF, R)},
      {"midlefttop", layout(P, R, L, OFF)},
      {"build", layout(OFF, OFF, OFF, ON)},
      {"midtopbuild", ""},  // a Windows profile only
      {"Mid", ""},          // names are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    runner.Clear();
    Outcome out = Send(std::string(R"({"cmd": "display", "target": ")") + c.target + "\"}");
    // The handler logs the target and then the command, even when no layout matched; the second
    // line is then "INFO | " with nothing after it.
    EXPECT_EQ(std::vector<std::string>(out.log.begin() + 6, out.log.end()),
              (std::vector<std::string>{std::string("INFO | ") + c.target, "INFO | " + c.command}));
    if (c.command.empty()) {
      EXPECT_TRUE(runner.calls().empty());
      // Eight lines come before the handler's own output, so this means the handler printed
      // nothing.
      EXPECT_EQ(out.console.size(), 8u);
    } else {
      EXPECT_EQ(Started(), (std::vector<platform::Argv>{Words(c.command)}));
      EXPECT_EQ(out.console.back(), c.command);
    }
  }
  // A number is no layout name; a missing target fails.
  runner.Clear();
  Outcome out = Send(R"({"cmd": "display", "target": 3})");
  // The number is treated like an unknown name: an empty command is logged and the handler ends
  // normally, without the catch-all line.
  EXPECT_EQ(out.log.back(), "INFO | ");
  EXPECT_TRUE(runner.calls().empty());
  out = Send(R"({"cmd": "display"})");
  EXPECT_EQ(out.console.back(), "not a json!");
}

TEST_F(DisplayCommandTest, DisplayFusionProfilesOnWindows) {
  // Changes the system name but keeps the host, because Send builds the command topic from it.
  identity.SetSystem("Windows", identity.host);
  for (const char* name : {"mid", "all", "left", "midleft", "midtop", "midleftbuild", "midbuild",
                           "midlefttop", "build", "midtopbuild"}) {
    SCOPED_TRACE(name);
    runner.Clear();
    Outcome out = Send(std::string(R"({"cmd": "display", "target": ")") + name + "\"}");
    platform::Argv argv = {"DisplayFusionCommand.exe", "-monitorloadprofile", name};
    EXPECT_EQ(Started(), (std::vector<platform::Argv>{argv}));
    EXPECT_EQ(out.log.back(), "INFO | DisplayFusionCommand.exe -monitorloadprofile " + std::string(name));
  }
  runner.Clear();
  // A name outside the known profiles is not passed on to DisplayFusion.
  Send(R"({"cmd": "display", "target": "everything"})");
  EXPECT_TRUE(runner.calls().empty());
}

TEST_F(DisplayCommandTest, Display2RunsTheSwitcherBetweenSaveAndReload) {
  identity.SetSystem("Windows", identity.host);
  struct Case {
    const char* name;
    std::string members;
    std::string target, status, payload;
  };
  // target and status hold the text handed to the script. JSON values take their printed form, so
  // true becomes True and null becomes None, while text such as "1e+300" is kept as written. In
  // the feedback the target is joined to "display" to form the key, and the status stands without
  // quotes even when it is a word.
  const Case cases[] = {
      {"numbers", R"("target": 2, "status": 0)", "2", "0",
       R"({"action":"resp", "source":"ASUS", "dev":{"display2":0} })"},
      {"texts", R"("target": "1", "status": "on")", "1", "on",
       R"({"action":"resp", "source":"ASUS", "dev":{"display1":on} })"},
      {"printed forms", R"("target": -1, "status": true)", "-1", "True",
       R"({"action":"resp", "source":"ASUS", "dev":{"display-1":True} })"},
      {"fractions", R"("target": 2.5, "status": "1e+300")", "2.5", "1e+300",
       R"({"action":"resp", "source":"ASUS", "dev":{"display2.5":1e+300} })"},
      {"words", R"("target": "DP_1", "status": null)", "DP_1", "None",
       R"({"action":"resp", "source":"ASUS", "dev":{"displayDP_1":None} })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    session.Clear();
    Outcome out = Send(R"({"cmd": "display2", )" + c.members + "}");
    const std::string cfg = "c:\\Program Files\\tobryn\\switcher.cfg";
    // The order matters: the layout is saved before the script changes it, and the reload reads
    // the same file the save wrote.
    EXPECT_EQ(Started(), (std::vector<platform::Argv>{
                             {"MultiMonitorTool.exe", "/SaveConfig", cfg},
                             {"powershell", "-File", "switcher.ps1", c.target, c.status},
                             {"MultiMonitorTool.exe", "/LoadConfig", cfg}}));
    EXPECT_EQ(session.attempts(),
              (std::vector<PublishedMessage>{{"kelvane/feedback", c.payload, false, true}}));
    EXPECT_EQ(out.log.back(),
              "INFO | Running switcher.ps1 with display " + c.target + " and status " + c.status);
  }
}

TEST_F(DisplayCommandTest, Display2RefusesValuesThatWouldReshapeTheFeedbackBeforeAnythingStarts) {
  identity.SetSystem("Windows", identity.host);
  // Each pair holds the JSON members and the part of the warning that quotes the decoded value. In
  // the first, the status would end up bare in the feedback and give "dev":{"display2":1,
  // "source":"NAS"}, adding a member of the sender's choice. Objects and arrays, empty text, a
  // number with two points and letters outside ASCII are refused too.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"("target": 2, "status": "1, \"source\":\"NAS\"")", R"(status "1, "source":"NAS"")"},
      {R"("target": "2\":0, \"x", "status": 1)", R"(target "2":0, "x")"},
      {R"("target": 2, "status": "1; Stop-Computer")", R"(status "1; Stop-Computer")"},
      {R"("target": 2, "status": {"a": 1})", R"(status "{"a":1}")"},
      {R"("target": [2], "status": 1)", R"(target "[2]")"},
      {R"("target": 2, "status": "")", R"(status "")"},
      {R"("target": "1.5.3", "status": 1)", R"(target "1.5.3")"},
      {R"("target": "2\u00e9", "status": 1)", "target \"2\xC3\xA9\""},
  };
  for (const auto& [members, refused] : cases) {
    SCOPED_TRACE(members);
    runner.Clear();
    session.Clear();
    Outcome out = Send(R"({"cmd": "display2", )" + members + "}");
    // Not even the save was started, so both values are checked before the first tool runs.
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_TRUE(session.attempts().empty());
    EXPECT_EQ(out.console.back(), "not a json!");
    EXPECT_EQ(out.log.back(), "WARNING | Refused display2 " + refused + ": not a number or a plain word");
  }
}

TEST_F(DisplayCommandTest, Display2Failures) {
  identity.SetSystem("Windows", identity.host);
  // A missing status, unlike a refused one, ends the command only after the save was started; the
  // script, the reload and the feedback do not follow.
  Outcome out = Send(R"({"cmd": "display2", "target": 2})");
  EXPECT_EQ(out.console.back(), "not a json!");
  EXPECT_EQ(Started().size(), 1u);  // only the save was started
  EXPECT_TRUE(session.attempts().empty());

  // Without MultiMonitorTool nothing else happens.
  runner.Clear();
  runner.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("no MultiMonitorTool");
  });
  out = Send(R"({"cmd": "display2", "target": 2, "status": 1})");
  EXPECT_EQ(out.console.back(), "not a json!");
  // The runner records a call even when the responder throws, so the one entry is the failed save.
  EXPECT_EQ(runner.calls().size(), 1u);
  // Just the lines that come before the handler's own: the "Running switcher.ps1" line is not
  // reached.
  EXPECT_EQ(out.log.size(), 6u);
}

TEST_F(DisplayCommandTest, DisplAndXrandr) {
  struct Case {
    const char* os;
    const char* cmd;
    platform::Argv argv;
    bool prints_display;
  };
  // displ runs the same xrandr command whatever the system name is. xrandr depends on it: on
  // Windows it loads a saved MultiMonitorTool layout and prints no "Display" line.
  const Case cases[] = {
      {"Linux", "displ", {"/usr/bin/xrandr", "--output", "HDMI-1-1", "--off"}, true},
      {"Windows", "displ", {"/usr/bin/xrandr", "--output", "HDMI-1-1", "--off"}, true},
      {"Linux", "xrandr", {"/usr/bin/xrandr"}, true},
      {"Windows", "xrandr", {"MultiMonitorTool.exe", "/LoadConfig", "c:\\Program Files\\tobryn\\all_on.cfg"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.os) + " " + c.cmd);
    identity.SetSystem(c.os, identity.host);
    runner.Clear();
    Outcome out = Send(std::string(R"({"cmd": ")") + c.cmd + "\"}");
    EXPECT_EQ(Started(), (std::vector<platform::Argv>{c.argv}));
    // Eight lines come before the handler's output, and "Display" makes the ninth.
    EXPECT_EQ(out.console.size(), c.prints_display ? 9u : 8u);
    if (c.prints_display) {
      EXPECT_EQ(out.console.back(), "Display");
    }
  }
  runner.SetResponder([](const RecordedCall&) -> platform::CaptureResult {
    throw platform::ProcessError("no xrandr");
  });
  // The handler does not catch a failed start itself, so the message ends in the catch-all line.
  EXPECT_EQ(Send(R"({"cmd": "displ"})").console.back(), "not a json!");
}

TEST_F(DisplayCommandTest, VncOpensASavedConnectionInsideItsFolder) {
  identity.SetSystem("Windows", identity.host);
  const std::string viewer = "c:\\Program Files\\RealVNC\\VNC Viewer\\vncviewer.exe";
  Outcome out = Send(R"({"cmd": "vnc", "target": "office"})");
  // The target is put in upper case and given the .vnc ending, so office opens OFFICE.vnc. Viewer
  // and file are two separate arguments, so the spaces in the viewer's path need no quoting; the
  // joined form is only for the console and the log.
  EXPECT_EQ(Started(), (std::vector<platform::Argv>{{viewer, "C:\\Users\\tobryn\\OFFICE.vnc"}}));
  EXPECT_EQ(std::vector<std::string>(out.console.begin() + 8, out.console.end()),
            (std::vector<std::string>{"office", viewer + " C:\\Users\\tobryn\\OFFICE.vnc"}));
  EXPECT_EQ(std::vector<std::string>(out.log.begin() + 6, out.log.end()),
            (std::vector<std::string>{"INFO | office", "INFO | " + viewer + " C:\\Users\\tobryn\\OFFICE.vnc"}));

  struct Case {
    const char* name;
    std::string target_json;
    // True when the message ends in "not a json!"; the refused texts end quietly after the target
    // is printed.
    bool catch_all;
  };
  // Separators and double dots are refused because the target becomes part of a path: ..\other
  // would leave the folder of saved connections. Two dots count anywhere, so x..y is refused
  // although it would stay inside. The number 5 is not text and fails instead of being turned into
  // a file name.
  const Case refused[] = {
      {"parent folder", R"("..\\other")", false},
      {"slash", R"("a/b")", false},
      {"backslash", R"("a\\b")", false},
      {"dots", R"("x..y")", false},
      {"number", "5", true},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    runner.Clear();
    out = Send(R"({"cmd": "vnc", "target": )" + c.target_json + "}");
    EXPECT_TRUE(runner.calls().empty());
    EXPECT_EQ(out.console.size(), c.catch_all ? 10u : 9u);  // the printed target, then at most the catch-all
    EXPECT_EQ(out.log.size(), 7u);
  }
}

}  // namespace
}  // namespace commands_test
