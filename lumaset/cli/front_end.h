// lumaset's front end: one run of the command for one argument vector. It
// parses the options, loads the profiles, runs the "predetect" hook, reads the
// current layout and then prints information, saves or removes a profile,
// hands over to the batch dispatch, or loads a profile between the
// "preswitch" and "postswitch" hooks. Everything it needs from outside
// comes from its Context: the runner for xrandr and the hooks, the folders,
// the lid-state files, the batch settings, the display and the session.
//
// Single-threaded. Prints on standard output and standard error; reads
// standard input only at the remove prompt.
#pragma once

#include <string>
#include <vector>

#include "lumaset/configuration.h"
#include "lumaset/context.h"
#include "platform/version.h"

namespace lumaset {

inline constexpr const char* LUMASET_VERSION = platform::LUMASET_VERSION;

// The whole run, starting xrandr and the hooks through the context's runner;
// returns the exit status. The context keeps the xrandr version, asked at
// most once (and only when an option vector or a plan needs it).
// LumasetException and unexpected failures propagate to the entry wrapper.
// The phases: parse the options; answer help, version and batch; refuse a
// profile name that names no profile (one line, status 1, nothing written);
// load the profiles and settings; run "predetect"; read the layout; then
// print it, save or remove a profile, or list, choose and load one. Without
// an X display (DISPLAY unset or empty) only listing and removing go on,
// after one warning, without "predetect" and with nothing detected; the rest
// ends with one line naming the cause and status 1.
int lumaset_main(const std::vector<std::string>& argv, Context& context);
int lumaset_main(int argc, char** argv, Context& context);

// The names of the outputs whose option vector does not switch them off, in
// configuration order. The vectors are made for the context's xrandr
// version, which is asked only when an output is not off.
std::vector<std::string> enabled_monitors(const Configuration& config, Context& context);

}  // namespace lumaset
