// lumaset's front end: one run of the command for one argument vector. It
// parses the options, loads the profiles, runs the "predetect" hook, reads the
// current layout and then prints information, saves or removes a profile,
// hands over to the batch dispatch, or loads a profile between the
// "preswitch" and "postswitch" hooks.
//
// Single-threaded. Prints on standard output and standard error; reads
// standard input only at the remove prompt.
#pragma once

#include <string>
#include <vector>

#include "lumaset/configuration.h"
#include "platform/command_runner.h"

namespace lumaset {

inline constexpr const char* LUMASET_VERSION = "1.12.1";

// The environment variable that points the batch dispatch at another process
// folder than "/proc" (for tests).
inline constexpr const char* PROC_ROOT_VARIABLE = "LUMASET_PROC_ROOT";
// Names the laptop-lid state files (a glob); default DEFAULT_LID_STATE_GLOB.
inline constexpr const char* LID_STATE_VARIABLE = "LUMASET_LID_STATE_GLOB";
// The folder of login-session files the batch dispatch asks whose session
// holds a display; default "/run/systemd/sessions".
inline constexpr const char* SESSIONS_ROOT_VARIABLE = "LUMASET_SESSIONS_ROOT";
// Whole seconds a batch child may run before it is stopped; default 30.
inline constexpr const char* BATCH_TIMEOUT_VARIABLE = "LUMASET_BATCH_TIMEOUT";

// The whole run, starting xrandr and the hooks through `runner`; returns the
// exit status. LumasetException and unexpected failures propagate to the
// entry wrapper. The phases: parse the options; answer help, version and
// batch; load the profiles and settings; run "predetect"; read the layout;
// then print it, save or remove a profile, or list, choose and load one.
int lumaset_main(const std::vector<std::string>& argv, platform::CommandRunner& runner);
int lumaset_main(int argc, char** argv, platform::CommandRunner& runner);

// The names of the outputs whose option vector does not switch them off, in
// configuration order.
std::vector<std::string> enabled_monitors(const Configuration& config);

}  // namespace lumaset
