#include "lumaset/xrandr_parser.h"

#include "lumaset/lumaset_exception.h"
#include "platform/command_runner.h"

namespace lumaset {

const std::string XrandrOutput::XRANDR_PROPERTIES_REGEXP;
const std::string XrandrOutput::XRANDR_OUTPUT_REGEXP;
const std::string XrandrOutput::XRANDR_OUTPUT_MODES_REGEXP;

std::pair<Configuration, ModeTable> parse_xrandr_output(platform::CommandRunner& runner,
                                                        const std::string& lid_state_glob) {
  return parse_xrandr_output(runner.ShellRead("xrandr -q --verbose"), lid_state_glob);
}

std::pair<Configuration, ModeTable> parse_xrandr_output(const std::string& text, const std::string&) {
  if (text.empty()) throw LumasetException("Failed to run xrandr");
  throw LumasetException("not built yet");
}

std::pair<XrandrOutput, std::vector<ModeInfo>> from_xrandr_output(const std::string&, std::ostream&) {
  throw LumasetException("not built yet");
}

std::string debug_regexp(const std::string&, const std::string&) { return ""; }

bool is_closed_lid(const std::string&, const std::string&) { return false; }

}  // namespace lumaset
