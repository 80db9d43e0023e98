/*
 * Carries out the screen commands and the VNC one by turning message members into argument lists
 * for env.runner. handle_display looks its target up through DisplayCommand, which uses a list of
 * profile names on Windows and a table of outputs elsewhere. handle_display2 checks both its
 * values before it saves the monitor setup, runs the switcher script, reloads the setup and
 * publishes feedback. The remaining handlers each start a single program.
 */
#include "commands/display_commands.h"

#include <array>
#include <string_view>

#include "agent/topics.h"
#include "commands/handler_support.h"
#include "platform/text.h"

namespace commands {

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDigits(std::string_view text) {
  // IsNumberText passes parts that may be empty; refusing them here is what rejects "-", "1." and
  // "1e".
  if (text.empty()) return false;
  for (char c : text)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

// Letters, digits and "_": "2", "on", True.
bool IsPlainWord(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!IsAsciiDigit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '_') return false;
  return true;
}

// A number as JSON writes it: "-3", "0.25", "1e+300".
bool IsNumberText(std::string_view text) {
  if (!text.empty() && text[0] == '-') text.remove_prefix(1);
  size_t end = text.find_first_of(".eE");
  if (!IsDigits(text.substr(0, end))) return false;
  if (end == std::string_view::npos) return true;
  text.remove_prefix(end);
  if (text[0] == '.') {
    end = text.find_first_of("eE");
    // The fraction lies between the point and the exponent. For "0.25e3" the text is now ".25e3"
    // and `end` is 3, so substr(1, 2) yields "25"; the code below then checks the "3".
    if (!IsDigits(text.substr(1, end == std::string_view::npos ? end : end - 1))) return false;
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end);
  }
  text.remove_prefix(1);  // the "e"
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return IsDigits(text);
}

// The feedback payload carries the display's target and status as they are,
// the target inside a member name and the status as the member's value: a
// number or a plain word leaves the payload as it is meant; anything else
// (a quote, a comma, a brace) could add members of its own.
void RefuseUnfitForFeedback(const CommandMessage& msg, const agent::Env& env, Member m) {
  const auto& v = msg.Get(m);
  // The test is on the printed form: JSON true passes as the word True, while the array [1] is
  // refused for its brackets. An absent member passes, and handle_display2 fails on it later, in
  // Printed.
  if (!v || IsNumberText(v->printed) || IsPlainWord(v->printed)) return;
  Refuse(env, "display2 " + std::string(MemberName(m)), v->printed, "not a number or a plain word");
}

// These names are handed to the program as they stand. "midtopbuild" has no counterpart in
// kLayouts, so it gives a command on Windows only.
constexpr std::array<const char*, 10> kDisplayFusionProfiles = {
    "mid", "all", "left", "midleft", "midtop", "midleftbuild", "midbuild", "midlefttop", "build",
    "midtopbuild"};

// How one output is set in a layout.
enum class Place { primary, right_of, left_of, on, off };

struct OutputPlace {
  const char* output;
  Place place;
};

struct Layout {
  const char* name;
  // Every layout lists the same four outputs, so a screen that is not wanted gets an explicit
  // --off instead of keeping its earlier state.
  std::array<OutputPlace, 4> outputs;
};

constexpr Place P = Place::primary, R = Place::right_of, L = Place::left_of, ON = Place::on,
                OFF = Place::off;

// R and L are relative to HDMI-2, which AppendPlace writes out as the neighbour. A row that uses
// them must therefore switch HDMI-2 on, as the rows here do by making it primary.
constexpr std::array<Layout, 9> kLayouts = {{
    {"mid", {{{"HDMI-2", P}, {"DVI-I-2-1", OFF}, {"HDMI-1", OFF}, {"eDP-1", OFF}}}},
    {"left", {{{"HDMI-1", P}, {"DVI-I-2-1", OFF}, {"HDMI-2", OFF}, {"eDP-1", OFF}}}},
    {"all", {{{"HDMI-2", P}, {"DVI-I-2-1", R}, {"HDMI-1", L}, {"eDP-1", R}}}},
    {"midleft", {{{"HDMI-2", P}, {"DVI-I-2-1", OFF}, {"HDMI-1", L}, {"eDP-1", OFF}}}},
    {"midtop", {{{"HDMI-2", P}, {"DVI-I-2-1", R}, {"HDMI-1", OFF}, {"eDP-1", OFF}}}},
    {"midleftbuild", {{{"HDMI-2", P}, {"DVI-I-2-1", OFF}, {"HDMI-1", L}, {"eDP-1", R}}}},
    {"midbuild", {{{"HDMI-2", P}, {"DVI-I-2-1", OFF}, {"HDMI-1", OFF}, {"eDP-1", R}}}},
    {"midlefttop", {{{"HDMI-2", P}, {"DVI-I-2-1", R}, {"HDMI-1", L}, {"eDP-1", OFF}}}},
    {"build", {{{"HDMI-2", OFF}, {"DVI-I-2-1", OFF}, {"HDMI-1", OFF}, {"eDP-1", ON}}}},
}};

// Appends only the options that follow an output's name, so the caller must already have added
// "--output" and the name. HDMI-1 with left_of becomes: --output HDMI-1 --auto --left-of HDMI-2
// --mode 1920x1080.
void AppendPlace(platform::Argv& argv, Place place) {
  switch (place) {
    case Place::primary: argv.insert(argv.end(), {"--primary", "--auto", "--mode", "1920x1080"}); break;
    case Place::right_of:
      argv.insert(argv.end(), {"--auto", "--right-of", "HDMI-2", "--mode", "1920x1080"});
      break;
    case Place::left_of:
      argv.insert(argv.end(), {"--auto", "--left-of", "HDMI-2", "--mode", "1920x1080"});
      break;
    case Place::on: argv.insert(argv.end(), {"--auto", "--mode", "1920x1080"}); break;
    case Place::off: argv.push_back("--off"); break;
  }
}

}  // namespace

// The layout name only selects an entry: the arguments come from the tables and settings, not from
// the received text. An unknown name gives an empty list, which handle_display takes as nothing to
// start.
platform::Argv DisplayCommand(const std::string& layout, bool windows, const agent::Settings& settings) {
  if (windows) {
    for (const char* name : kDisplayFusionProfiles)
      if (layout == name) return {settings.DISPLAYFUSION, "-monitorloadprofile", name};
    return {};
  }
  for (const auto& l : kLayouts) {
    if (layout != l.name) continue;
    platform::Argv argv = {settings.XRANDR};
    for (const auto& out : l.outputs) {
      argv.push_back("--output");
      argv.push_back(out.output);
      AppendPlace(argv, out.place);
    }
    return argv;
  }
  return {};
}

void handle_display(const CommandMessage& msg, const agent::Env& env) {
  env.writeLog(msg.Printed(Member::target));
  platform::Argv argv;
  // Printed has already thrown if target is absent. A target that is not text, such as the number
  // 2, leaves argv empty, so the handler logs an empty line and starts nothing.
  if (msg.Get(Member::target)->is_text())
    argv = DisplayCommand(msg.Text(Member::target), env.identity.windows(), env.settings);
  std::string line = JoinWords(argv);
  env.writeLog(line);
  if (argv.empty()) return;
  env.print(line);
  env.runner->Start(argv);
}

void handle_display2(const CommandMessage& msg, const agent::Env& env) {
  const agent::Settings& s = env.settings;
  // Refused before anything starts; a missing value fails after the save.
  RefuseUnfitForFeedback(msg, env, Member::target);
  RefuseUnfitForFeedback(msg, env, Member::status);
  // Stores the present monitor setup in the file that /LoadConfig reads back below, so this has to
  // come before the script changes anything.
  env.runner->Start({s.MULTIMONITORTOOL, "/SaveConfig", s.SWITCHER_CFG_PATH});
  const std::string& target = msg.Printed(Member::target);
  const std::string& status = msg.Printed(Member::status);
  env.writeLog("Running " + s.SWITCHER_SCRIPT + " with display " + target + " and status " + status);
  // -File binds what follows the script to its parameters as plain strings:
  // the values are never read as PowerShell code.
  env.runner->Start(Checked({s.POWERSHELL, "-File", s.SWITCHER_SCRIPT, target, status}));
  env.Sleep(1);
  env.runner->Start({s.MULTIMONITORTOOL, "/LoadConfig", s.SWITCHER_CFG_PATH});
  // The status is inserted without quotes, so a number remains a JSON number: target 2 and status
  // 1 give "dev":{"display2":1}.
  PublishOrFail(env, agent::FeedbackTopic(env.settings.TOPIC_ROOT),
                "{\"action\":\"resp\", \"source\":\"ASUS\", \"dev\":{\"display" + target + "\":" +
                    status + "} }",
                false);
}

// Ignores the message, target included: the output to switch off is fixed.
void handle_displ(const CommandMessage&, const agent::Env& env) {
  env.print("Display");
  env.runner->Start({env.settings.XRANDR_PATH, "--output", "HDMI-1-1", "--off"});
}

void handle_xrandr(const CommandMessage&, const agent::Env& env) {
  if (env.identity.windows()) {
    env.runner->Start({env.settings.MULTIMONITORTOOL, "/LoadConfig", env.settings.ALL_ON_CFG_PATH});
    return;
  }
  env.print("Display");
  // Without arguments xrandr only lists the outputs and their modes; it changes no setting.
  env.runner->Start({env.settings.XRANDR_PATH});
}

void handle_vnc(const CommandMessage& msg, const agent::Env& env) {
  const std::string& printed = msg.Printed(Member::target);
  env.print(printed);
  env.writeLog(printed);
  // Text throws for a target that is not text, but its printed form has been logged by then.
  const std::string& target = msg.Text(Member::target);
  // The name must stay a file name inside the connection folder.
  if (target.find('\\') != std::string::npos || target.find('/') != std::string::npos ||
      target.find("..") != std::string::npos)
    return;
  // Only ASCII letters are raised to upper case: "nas1" opens NAS1.vnc in the connection folder.
  std::string file = env.settings.VNC_FOLDER + "\\" + platform::AsciiUpper(target) + ".vnc";
  std::string line = env.settings.VNC_VIEWER_PATH + " " + file;
  env.print(line);
  env.writeLog(line);
  env.runner->Start(Checked({env.settings.VNC_VIEWER_PATH, file}));
}

}  // namespace commands
