// How often the periodic loop publishes a machine's report: it ticks every
// 5 seconds, and a report is due once 10 (Windows) or 20 seconds have gone
// by since the last one, so reports follow each other every 15 or 25
// seconds. Whoever waits for the next report (a sensor that goes unknown
// when reports stop) reads the spacing here.
//
// Thread-safe: constants and pure functions.
#pragma once

namespace agent {

inline constexpr int kTickSeconds = 5;

// The seconds NEXT_CHECK moves ahead after a report.
constexpr int ReportCheckSeconds(bool windows) { return windows ? 10 : 20; }

// The time between two reports: the first tick after the check period.
constexpr int ReportIntervalSeconds(bool windows) { return ReportCheckSeconds(windows) + kTickSeconds; }

}  // namespace agent
