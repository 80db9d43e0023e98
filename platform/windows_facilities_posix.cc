/*
 * Gives the caller a new NoWindowsFacilities of its own on each call.
 */
#include "platform/windows_facilities.h"

namespace platform {

std::unique_ptr<WindowsFacilities> SystemWindowsFacilities() { return std::make_unique<NoWindowsFacilities>(); }

}  // namespace platform
