// lumaset-watch: a per-session watcher beside lumaset. It connects to the X
// server of $DISPLAY, waits in poll(2) on that connection for RandR change
// events and, once they have been quiet for the settle time, compares the
// connected outputs (names and EDIDs) with those of the last change it
// handled. Only a different set starts the change path (lumaset --change,
// change_run.h); a layout change alone, lumaset's own apply among them,
// leaves the set as it was and starts nothing. While it runs it holds the
// display's watch lock (watch_lock.h), so the root hotplug service leaves
// the display to it. It ends with status 0 when the X server goes away.
//
// Single-threaded.
#pragma once

#include <string>
#include <vector>

#include "lumaset/context.h"

namespace lumaset {

// The program name under which the executable runs as the watcher.
inline constexpr const char* WATCH_PROGRAM_NAME = "lumaset-watch";

// The watcher's entry: reads the process's context (its environment, once)
// and runs with it.
int lumaset_watch_main(const std::vector<std::string>& argv);

// The whole run with the display, runtime folder, user id and session of
// `context`; returns the exit status: 0 after --help, --version, the
// server's end or a --once change handled well; 64 for an option error; 1
// when it cannot watch (no display, XWayland, a watcher already there) or
// the --once change failed.
int lumaset_watch_main(const std::vector<std::string>& argv, const Context& context);

}  // namespace lumaset
