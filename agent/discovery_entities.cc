/*
 * A table with one row per entity, and the lookups over it. RoleConfigs walks the rows in order,
 * asks HasRole or the machine's known figures whether each is offered, and builds topic and JSON
 * from its columns; ComponentName supplies one level of that topic. The object column goes into
 * both the topic and the unique id, and the unique id leaves the component out, so an object must
 * occur once in the table. Renaming one leaves its old retained configuration on the broker,
 * because RoleConfigs publishes only under current names.
 */
#include "agent/discovery_entities.h"

#include <array>

#include "agent/report_figures.h"

namespace agent {

namespace {

using R = Role;
using C = Component;
using S = EntitySource;
using K = ValueKind;

// The "stats" command runs grep, awk and free: nothing of it works on Windows.
constexpr RoleSet kStatsCommand = kEveryRole & ~Roles(R::kWindows);
// The health report's figures: offered on the roles whose report measures
// them (report_figures.h), whatever this field says.
constexpr RoleSet kMeasuringRoles = 0;
// The router record's topic has no host in it, so a second role in this set would show the same
// readings again under its own device, while its switches sent "uci" to its own command topic.
constexpr RoleSet kRouter = Roles(R::kRouter);
// Built by removing a role, so one added to kEveryRole gets the notify entity without a change
// here.
constexpr RoleSet kDesktops = kEveryRole & ~Roles(R::kRouter);
// Derived from kDesktops, so no machine is offered answers without the message entity that causes
// them: the router gets neither, Windows only "notify", every other role both.
constexpr RoleSet kDesktopAnswers = kDesktops & ~Roles(R::kWindows);

// For unit, device_class, state_class and category a nullptr leaves the key out. RowConfig copies
// the payload columns unchecked, so a binary sensor needs on and off, a button command_on and a
// switch all four. Columns are filled by position and most are strings, so a forgotten nullptr can
// shift later values into the wrong keys.
constexpr const char* kTemp = "temperature";
// Goes with numeric readings: the rows that carry it are kNumber or kWhole, never kText, whose
// template passes the member on unconverted.
constexpr const char* kMeasure = "measurement";
constexpr const char* kDiag = "diagnostic";
// Both rows of this category are switches whose two payloads share the cmd "uci". They must agree,
// because CommandSent reads command_on alone and the policy's answer for it decides whether the
// whole switch is announced or removed.
constexpr const char* kConfig = "config";

// clang-format off
constexpr std::array kTable{
  // Every machine: its connection and its suspension; beside Windows, the
  // "stats" command and its reply.
  EntityRow{C::kBinarySensor, "connectivity", "Connected", kEveryRole, S::kStat, nullptr, K::kNone,
            nullptr, "connectivity", nullptr, kDiag, "on", "off", nullptr, nullptr},
  EntityRow{C::kButton, "publish_statistics", "Publish statistics", kStatsCommand, S::kCommand, nullptr, K::kNone,
            nullptr, nullptr, nullptr, kDiag, nullptr, nullptr, R"({"cmd":"stats"})", nullptr},
  EntityRow{C::kButton, "suspend", "Suspend", kEveryRole, S::kCommand, nullptr, K::kNone,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, R"({"cmd":"suspend"})", nullptr},
  EntityRow{C::kSensor, "stats_cpu", "CPU usage", kStatsCommand, S::kStatsReply, "cpu", K::kWhole,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "stats_mem", "Memory usage", kStatsCommand, S::kStatsReply, "mem", K::kWhole,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},

  // The health report of the desktops and the OpenMediaVault machine: each
  // figure on the roles that measure it, or as the machine's figure report
  // carries it (discovery_config.h).
  EntityRow{C::kSensor, "mb_temp", "Board temperature", kMeasuringRoles, S::kHwstats, "MB_TEMP", K::kNumber,
            "°C", kTemp, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "cpu_temp", "CPU temperature", kMeasuringRoles, S::kHwstats, "CPU_TEMP", K::kNumber,
            "°C", kTemp, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "gpu_temp", "GPU temperature", kMeasuringRoles, S::kHwstats, "GPU_TEMP", K::kNumber,
            "°C", kTemp, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "mem_util", "Memory utilisation", kMeasuringRoles, S::kHwstats, "MEM_UTIL", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "vmem_util", "Swap utilisation", kMeasuringRoles, S::kHwstats, "VMEM_UTIL", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "cpu_util", "CPU load", kMeasuringRoles, S::kHwstats, "CPU_UTIL", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "gpu_util", "GPU utilisation", kMeasuringRoles, S::kHwstats, "GPU_UTIL", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "fan_cpu", "CPU fan", kMeasuringRoles, S::kHwstats, "FAN_CPU", K::kWhole,
            "rpm", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "raid_usage", "RAID usage", kMeasuringRoles, S::kHwstats, "raid_usage", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "uptime", "Uptime", kMeasuringRoles, S::kHwstats, "uptime", K::kText,
            nullptr, nullptr, nullptr, kDiag, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kBinarySensor, "reboot_required", "Reboot required", kMeasuringRoles, S::kHwstats, "reboot", K::kText,
            nullptr, nullptr, nullptr, kDiag, "True", "False", nullptr, nullptr},
  EntityRow{C::kBinarySensor, "rsync", "Rsync", kMeasuringRoles, S::kHwstats, "rsync", K::kText,
            nullptr, "running", nullptr, nullptr, "on", "off", nullptr, nullptr},

  // The figure report's own figures (figure_report.h); its temperatures,
  // fan, memory, swap and CPU load are the rows above.
  EntityRow{C::kSensor, "cpu_usage", "CPU busy", kMeasuringRoles, S::kHwstats, "CPU_USAGE", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  // One more of this row for each further disk ("DISK_UTIL <path>").
  EntityRow{C::kSensor, "disk_util", "Disk usage", kMeasuringRoles, S::kHwstats, "DISK_UTIL", K::kNumber,
            "%", nullptr, kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "uptime_seconds", "Uptime", kMeasuringRoles, S::kHwstats, "UPTIME", K::kWhole,
            "s", "duration", kMeasure, kDiag, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "battery", "Battery", kMeasuringRoles, S::kHwstats, "BATTERY", K::kWhole,
            "%", "battery", kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kBinarySensor, "battery_charging", "Battery charging", kMeasuringRoles, S::kHwstats,
            "BATTERY_CHARGING", K::kText, nullptr, "battery_charging", nullptr, nullptr, "True", "False", nullptr,
            nullptr},
  EntityRow{C::kSensor, "net_rx_rate", "Network received", kMeasuringRoles, S::kHwstats, "NET_RX_RATE", K::kWhole,
            "B/s", "data_rate", kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "net_tx_rate", "Network sent", kMeasuringRoles, S::kHwstats, "NET_TX_RATE", K::kWhole,
            "B/s", "data_rate", kMeasure, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kBinarySensor, "reboot", "Reboot required", kMeasuringRoles, S::kHwstats, "REBOOT", K::kText,
            nullptr, "problem", nullptr, kDiag, "True", "False", nullptr, nullptr},

  // The router status record, and the two router settings it can switch.
  EntityRow{C::kSensor, "vpnclient1", "VPN client 1", kRouter, S::kRouterStats, "vpnclient1", K::kText,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kSensor, "vpnclient2", "VPN client 2", kRouter, S::kRouterStats, "vpnclient2", K::kText,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kBinarySensor, "mail_nas", "Mail host NAS", kRouter, S::kRouterStats, "mail_nas", K::kText,
            nullptr, "connectivity", nullptr, nullptr, "available", "unavailable", nullptr, nullptr},
  EntityRow{C::kBinarySensor, "mail_rasp", "Mail host Raspberry Pi", kRouter, S::kRouterStats, "mail_rasp",
            K::kText, nullptr, "connectivity", nullptr, nullptr, "available", "unavailable", nullptr, nullptr},
  EntityRow{C::kSensor, "serv_dest", "Port-forward destination", kRouter, S::kRouterStats, "serv_dest", K::kText,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kBinarySensor, "banip", "Ban list", kRouter, S::kRouterStats, "banip", K::kText,
            nullptr, nullptr, nullptr, nullptr, "enabled", "paused", nullptr, nullptr},
  EntityRow{C::kSwitch, "macfilter", "Wi-Fi MAC filter", kRouter, S::kRouterStats, "macfilter", K::kText,
            nullptr, nullptr, nullptr, kConfig, "allow", "off",
            R"({"cmd":"uci","cmd_line":"wireless1"})", R"({"cmd":"uci","cmd_line":"wireless0"})"},
  EntityRow{C::kSwitch, "fw", "Firewall rule", kRouter, S::kRouterStats, "fw", K::kText,
            nullptr, nullptr, nullptr, kConfig, "1", "0",
            R"({"cmd":"uci","cmd_line":"fw1"})", R"({"cmd":"uci","cmd_line":"fw0"})"},

  // Messages to the desktop ("notify"), on every machine but the router,
  // which has none; their answers where a notification server sends them
  // (a Windows message box sends none).
  EntityRow{C::kNotify, "notify", "Desktop message", kDesktops, S::kCommand, nullptr, K::kNone,
            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
  EntityRow{C::kEvent, "notify_event", "Desktop message answer", kDesktopAnswers, S::kNotifyEvent, nullptr,
            K::kNone, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

}  // namespace

// The word becomes the topic level after the prefix, as in prefix/binary_sensor/node/banip/config,
// and tells the controller which kind of entity to create. kText has no row in the table;
// NamedCommandConfigs uses it.
const char* ComponentName(Component c) {
  switch (c) {
    case C::kSensor: return "sensor";
    case C::kBinarySensor: return "binary_sensor";
    case C::kButton: return "button";
    case C::kSwitch: return "switch";
    case C::kText: return "text";
    case C::kNotify: return "notify";
    case C::kEvent: return "event";
  }
  // Reached only by a value without a case above; with no default in the switch, compilers can
  // warn when a new component lacks one.
  return "sensor";
}

// A view, not a copy: the table and its string literals live as long as the program, so rows and
// their pointers may be kept.
std::span<const EntityRow> EntityTable() { return kTable; }

// Offers asks this when the row is not from the health report or the machine's figures are not
// given.
bool HasRole(const EntityRow& row, Role role) {
  // These rows carry an empty role set, so the answer comes from the member name instead: cpu_temp
  // is offered where ReportMeasures accepts "CPU_TEMP" for the role. A kHwstats row therefore
  // needs a member.
  if (row.source == S::kHwstats) return ReportMeasures(role, row.member);
  return InRoles(row.roles, role);
}

}  // namespace agent
