/*
 * Answers on Windows without asking the system: never superuser, and a message naming the folder.
 */
#include "platform/private_folder.h"

namespace platform {

bool RunningAsSuperuser() { return false; }

std::string PreparePrivateFolder(const std::string& path) {
  return "the folder " + path + " is not checked on Windows";
}

}  // namespace platform
