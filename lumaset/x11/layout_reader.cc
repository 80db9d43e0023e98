/*
 * Picks the first of three ways that works: the layout built from the X state, that state's text
 * parsed, or xrandr run through the context's runner.
 */
#include "lumaset/x11/layout_reader.h"

#include "lumaset/x11/layout_from_state.h"
#include "lumaset/x11/randr_state_reader.h"
#include "lumaset/x11/xrandr_query_text.h"
#include "lumaset/xrandr_parser.h"

namespace lumaset {

std::pair<Configuration, ModeTable> read_current_layout(Context& context, const std::string& lid_state_glob) {
  if (!context.layout_from_xrandr && context.display && !context.display->empty()) {
    std::string text;
    try {
      const RandrState state = read_randr_state(*context.display);
      if (auto layout = layout_from_state(state, lid_state_glob)) return std::move(*layout);
      text = xrandr_query_text(state);
    } catch (const RandrError&) {
      // xrandr reads it, or tells why it cannot.
    }
    // Still empty after a RandrError, which falls through to running xrandr below.
    if (!text.empty()) return parse_xrandr_output(text, lid_state_glob);
  }
  return parse_xrandr_output(*context.runner, lid_state_glob);
}

}  // namespace lumaset
