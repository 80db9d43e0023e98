// The abnormal end of a lumaset process after an unexpected failure: the
// process ends by SIGABRT, as a crash would, but leaves no core file behind
// (lumaset runs on every hotplug event, for every user).
//
// Thread-safety: ends the whole process.
#pragma once

namespace lumaset {

[[noreturn]] void end_abnormally();

}  // namespace lumaset
