// What Home Assistant requires of an MQTT discovery configuration before it
// creates the entity, for the components and device classes the agent
// uses: the component's keys, a unit and a state class that the sensor's
// device class allows (Home Assistant's DEVICE_CLASS_UNITS and
// DEVICE_CLASS_STATE_CLASSES), a number from the template wherever the
// device class or state class needs one, the binary sensor's device
// classes, and the entity categories. The tables hold only the classes the
// agent announces; any other class is reported as unknown, so a new one is
// added here with Home Assistant's rule for it.
//
// Thread-safe: constant data and a pure function.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace testing_support {

// Every rule `config` of `component` ("sensor", "binary_sensor", "button",
// "switch") breaks, one line each; empty when Home Assistant takes it.
std::vector<std::string> HaDiscoveryProblems(const std::string& component, const nlohmann::json& config);

}  // namespace testing_support
