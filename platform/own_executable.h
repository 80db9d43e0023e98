// The running program's own executable and process name, learned once at
// start-up: the path that self-update watches and re-executes, and the name
// under which the kernel lists every copy of the program.
//
// On Windows the executable is the file the system loaded (a program started
// as "relaymon" runs "relaymon.exe") and the process name is its whole file
// name.
//
// Thread-safe: reads the file system and the process's own attributes only.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The absolute path of our own executable: where `self_link` (the kernel's
// /proc/self/exe) points; without it, `argv0` made absolute against the
// working folder when it names a folder, or found through the folders of
// `search_path` (our PATH when absent) when it does not; `argv0` itself when
// all else fails.
std::string OwnExecutablePath(const std::string& argv0, const std::string& self_link = "/proc/self/exe",
                              const std::optional<std::string>& search_path = std::nullopt);

// The kernel's name of this process (the "Name:" of /proc/<pid>/status, at
// most 15 bytes); the file name of `executable`, cut to that length, where
// the kernel cannot tell.
std::string OwnProcessName(const std::string& executable);

// A file name cut to the length the kernel keeps as a process name.
std::string KernelProcessName(const std::string& path);

}  // namespace platform
