// The names of the running processes, read from a /proc tree (replaceable so
// tests can feed a recorded one); on Windows from a Toolhelp snapshot, where
// the name is the executable's file name ("relaymon.exe"). A process that
// vanishes or refuses access while the list is read is skipped.
//
// Thread-safe: reads the file system only.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The name of every process: /proc/<pid>/comm, or the "Name:" of
// /proc/<pid>/status where there is no comm (the same short name ps shows;
// status escapes a backslash or line end in it, comm does not).
std::vector<std::string> ProcessNames(const std::string& proc_root = "/proc");

}  // namespace platform
