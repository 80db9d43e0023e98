// Private folders: a folder that only its owner may change, for files no
// other user may plant, replace or remove beforehand (the agent's default
// log), and whether the process runs as the superuser, whose default
// folders differ from a user's.
//
// Thread-safe.
#pragma once

#include <string>

namespace platform {

// True when the effective user is the superuser (user id 0); always false on
// Windows.
bool RunningAsSuperuser();

// Makes sure `path` is a folder only the effective user may change: creates
// it, and missing folders above it, with mode 0700 when absent; an existing
// one must be a folder (not a symbolic link), belong to the effective user
// and be writable neither by its group nor by others. Empty when it is;
// otherwise why not ("the folder F belongs to another user", ...). On
// Windows, where owners and modes are not checked, it always refuses.
std::string PreparePrivateFolder(const std::string& path);

}  // namespace platform
