#include "agent/report_figures.h"

#include <array>

namespace agent {

namespace {

// The desktops read everything of the board (the Windows one through its
// sensor tool, which also knows the GPU); the "asus" Linux report reads its
// fan but has no GPU source; the OpenMediaVault machine has neither a GPU
// nor a fan sensor, but reports its RAID, uptime, reboot flag and rsync.
constexpr RoleSet kBoard = Role::kAsus | Role::kOmv | Role::kWindows;
constexpr RoleSet kWithFan = Role::kAsus | Role::kWindows;
constexpr RoleSet kGpu = Roles(Role::kWindows);
constexpr RoleSet kOmvOnly = Roles(Role::kOmv);

constexpr std::array kFigures{
    ReportFigure{"MB_TEMP", kBoard},    ReportFigure{"CPU_TEMP", kBoard},    ReportFigure{"MEM_UTIL", kBoard},
    ReportFigure{"VMEM_UTIL", kBoard},  ReportFigure{"CPU_UTIL", kBoard},    ReportFigure{"FAN_CPU", kWithFan},
    ReportFigure{"GPU_TEMP", kGpu},     ReportFigure{"GPU_UTIL", kGpu},      ReportFigure{"raid_usage", kOmvOnly},
    ReportFigure{"uptime", kOmvOnly},   ReportFigure{"reboot", kOmvOnly},    ReportFigure{"rsync", kOmvOnly},
};

}  // namespace

std::span<const ReportFigure> ReportFigures() { return kFigures; }

bool ReportMeasures(Role role, std::string_view key) {
  for (const auto& f : kFigures)
    if (key == f.key) return InRoles(f.measured_by, role);
  return false;
}

std::string ReportValue(Role role, std::string_view key, const std::string& measured) {
  return ReportMeasures(role, key) ? measured : "0";
}

}  // namespace agent
