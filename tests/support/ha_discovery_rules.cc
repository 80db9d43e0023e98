/*
 * Checks one discovery configuration against constant tables and collects a line of text for each
 * broken rule. The component name selects the required keys, and an unknown component ends the
 * check there. The entity category and expire_after are then checked for any component, while
 * units, state classes and templates matter only for sensors, and binary sensors have a short list
 * of their own. Checks do not stop at the first problem, so one mistake can give more than one
 * line.
 */
#include "tests/support/ha_discovery_rules.h"

#include <map>
#include <set>

namespace testing_support {

namespace {

const std::map<std::string, std::vector<std::string>> kRequired{
    {"sensor", {"name", "unique_id", "state_topic", "device"}},
    {"binary_sensor", {"name", "unique_id", "state_topic", "payload_on", "payload_off", "device"}},
    {"button", {"name", "unique_id", "command_topic", "payload_press", "device"}},
    {"switch", {"name", "unique_id", "command_topic", "state_topic", "payload_on", "payload_off", "device"}},
    {"text", {"name", "unique_id", "command_topic", "device"}},
    {"notify", {"name", "unique_id", "command_topic", "device"}},
    {"event", {"name", "unique_id", "state_topic", "event_types", "device"}},
};

// What one device class allows. An absent unit is looked up as "", which is in none of the sets,
// so each class listed here requires a unit.
struct SensorClass {
  std::set<std::string> units;
  std::set<std::string> state_classes;
};

// Has to stay above kSensorClasses, which copies it while being initialised; objects in one source
// file are initialised in order of definition.
const std::set<std::string> kAnyStateClass{"measurement", "total", "total_increasing"};

// Home Assistant's sensor device classes that the agent uses.
const std::map<std::string, SensorClass> kSensorClasses{
    {"temperature", {{"°C", "°F", "K"}, {"measurement"}}},
    {"battery", {{"%"}, {"measurement"}}},
    {"data_rate",
     {{"bit/s", "kbit/s", "Mbit/s", "Gbit/s", "B/s", "kB/s", "MB/s", "GB/s", "KiB/s", "MiB/s", "GiB/s"}, {"measurement"}}},
    {"duration", {{"d", "h", "min", "s", "ms"}, kAnyStateClass}},
};

// Home Assistant's binary sensor device classes that the agent uses.
const std::set<std::string> kBinaryClasses{"battery_charging", "connectivity", "problem", "running"};

// A plain text search, spacing included: "{{ value_json.t | float(None) }}" passes, while "{{
// value_json.t|float(None) }}" and "{{ value_json.t | float }}" do not. The None default yields no
// number for bad input where a default of 0 would invent a reading.
bool NumericTemplate(const std::string& tmpl) {
  return tmpl.find("| float(None) }}") != std::string::npos || tmpl.find("| int(None) }}") != std::string::npos;
}

}  // namespace

std::vector<std::string> HaDiscoveryProblems(const std::string& component, const nlohmann::json& config) {
  std::vector<std::string> out;
  auto req = kRequired.find(component);
  if (req == kRequired.end()) return {"unknown component " + component};
  for (const auto& key : req->second)
    if (!config.contains(key)) out.push_back("no " + key);
  // A missing key reads as "", so empty means absent from here on. A value that is not text makes
  // the JSON library throw instead of adding a line.
  const std::string device_class = config.value("device_class", "");
  const std::string unit = config.value("unit_of_measurement", "");
  const std::string state_class = config.value("state_class", "");
  const std::string tmpl = config.value("value_template", "");
  if (config.contains("entity_category")) {
    const std::string category = config["entity_category"];
    if (category != "diagnostic" && category != "config") out.push_back("entity_category " + category);
    if (category == "config" && (component == "sensor" || component == "binary_sensor"))
      out.push_back("a sensor cannot be a config entity");
  }
  // The type is tested first, so the comparison only sees whole numbers: 30 passes, while 0, 30.5
  // and "30" are reported.
  if (config.contains("expire_after") && !(config["expire_after"].is_number_integer() && config["expire_after"] > 0))
    out.push_back("expire_after is not a positive whole number");
  if (component == "sensor") {
    // A name unknown to Home Assistant is reported here and again under a known device class:
    // "mean" on a temperature sensor gives two lines.
    if (!state_class.empty() && kAnyStateClass.count(state_class) == 0) out.push_back("state_class " + state_class);
    if (!device_class.empty()) {
      auto cls = kSensorClasses.find(device_class);
      if (cls == kSensorClasses.end()) {
        out.push_back("unknown sensor device_class " + device_class);
      } else {
        // Temperature with the unit "F" gives: unit "F" for device_class temperature.
        if (cls->second.units.count(unit) == 0) out.push_back("unit \"" + unit + "\" for device_class " + device_class);
        if (!state_class.empty() && cls->second.state_classes.count(state_class) == 0)
          out.push_back("state_class " + state_class + " for device_class " + device_class);
      }
    }
    // A numeric sensor's state must be a number (or unknown), never a text.
    if ((!device_class.empty() || !state_class.empty() || !unit.empty()) && !NumericTemplate(tmpl))
      out.push_back("a numeric sensor whose template gives no number: " + tmpl);
  }
  if (component == "binary_sensor") {
    if (!device_class.empty() && kBinaryClasses.count(device_class) == 0)
      out.push_back("unknown binary_sensor device_class " + device_class);
    if (config.contains("state_class") || config.contains("unit_of_measurement"))
      out.push_back("a binary sensor has no state_class or unit");
  }
  return out;
}

}  // namespace testing_support
