/*
 * Maps a message's cmd to the function that carries it out. One constant table serves both the
 * listing and the lookup, and a compile-time check ties its names and their order to
 * agent::kCommandNames, so a command added to only one of the two lists stops the build.
 */
#include "commands/dispatch_table.h"

#include <array>

#include "agent/command_names.h"
#include "commands/display_commands.h"
#include "commands/nas_commands.h"
#include "commands/notify_commands.h"
#include "commands/power_commands.h"
#include "commands/process_commands.h"
#include "commands/router_commands.h"
#include "commands/stats_commands.h"

namespace commands {

namespace {

constexpr std::array<CommandEntry, 14> kTable = {{
    {"command", handle_command},
    {"nas_cmd", handle_nas_cmd},
    {"distrib", handle_distrib},
    {"uci", handle_uci},
    {"banip", handle_banip},
    {"vnc", handle_vnc},
    {"getstats", handle_getstats},
    {"display", handle_display},
    {"display2", handle_display2},
    {"displ", handle_displ},
    {"xrandr", handle_xrandr},
    {"suspend", handle_suspend},
    {"stats", handle_stats},
    {"notify", handle_notify},
}};

// The table is the agent's list of command names, in the same order.
constexpr bool SameNames() {
  // Comparing sizes first keeps the loop within the bounds of kCommandNames.
  if (kTable.size() != agent::kCommandNames.size()) return false;
  for (size_t i = 0; i < kTable.size(); ++i)
    if (kTable[i].name != agent::kCommandNames[i]) return false;
  return true;
}
static_assert(SameNames(), "the dispatch table and agent::kCommandNames differ");

}  // namespace

std::span<const CommandEntry> CommandTable() { return kTable; }

Handler FindHandler(const CommandMessage& msg) {
  // Matching is exact and needs a text cmd: "Display" finds nothing, although "display" is listed.
  for (const auto& entry : kTable)
    if (msg.Is(Member::cmd, entry.name)) return entry.handler;
  return nullptr;
}

}  // namespace commands
