// checkIfProcessRunning: is some running process's name a match for a
// given name fragment, letter case ignored ("aida64.exe" finds "AIDA64.EXE").
//
// Thread-safe: reads the process list only.
#pragma once

#include <string>

namespace agent {

// True when the name of some process in the list under `proc_root` contains
// `processName`, compared without regard to letter case. Processes that end
// or refuse access while the list is read are skipped.
bool checkIfProcessRunning(const std::string& processName, const std::string& proc_root);

}  // namespace agent
