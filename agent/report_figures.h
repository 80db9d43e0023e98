// Which figures each role's health report (topics.h's HealthReportTopic)
// measures. The report payloads have fixed keys, and a role sends 0 for a
// figure it has no source for; this one table says which are measured, so
// that the reports write their figures from it and discovery announces a
// sensor only for a figure that can have a value on that role.
//
// Thread-safe: constant data and pure functions.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "agent/roles.h"

namespace agent {

struct ReportFigure {
  const char* key;     // the member of the report's JSON payload
  RoleSet measured_by; // the roles whose report measures it
};

// Every figure any report sends, in no particular order.
std::span<const ReportFigure> ReportFigures();

// True when `role`'s report measures the figure sent as `key`; false for a
// key no report sends.
bool ReportMeasures(Role role, std::string_view key);

// The text `role`'s report sends for `key`: `measured` when it measures the
// figure, else "0", the value the payload keeps in that figure's place.
std::string ReportValue(Role role, std::string_view key, const std::string& measured);

}  // namespace agent
