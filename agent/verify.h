// The check of a machine's set-up ("relaymon --verify"): the settings, then
// for each broker of MQTT_HOST in order the name lookup, the connection
// (the daemon's own connect path: the broker's owner check and TLS), the
// broker's answer to the login, and proof that the broker's ACL grants what
// the machine needs; then the Home Assistant entities it would announce and
// the commands it would carry out. One line per step, "ok" or the problem
// and what to do.
//
// It changes nothing that matters on the broker: it sends no "on", no
// announcement, no discovery configuration and has no last will; nothing
// it sends is retained.
//
//   - A right to publish on a topic is shown on that very topic, without a
//     message reaching anyone: a probe is sent there at QoS 2 over MQTT 5,
//     whose broker answers whether the ACL let it in (PUBREC), and holds an
//     accepted message back until the sender releases it (PUBREL). The probe
//     is never released: its connection is closed, and the broker forgets
//     the message with the session.
//   - A right to receive can only be seen in a message delivered, and a
//     probe on the command topic itself would reach the machine's running
//     daemon. A retained message on the topic, which the subscription
//     brings, shows the right exactly; else a probe goes to a topic of the
//     machine's own right below (the topic's subtopic
//     relaymon-verify-<random>), which no one else subscribes to, and must
//     come back through a subscription of its own. That shows a grant that
//     covers the topics below (such as "kelvane/systems/thinkpad/#"), which
//     covers the topic itself as well. A grant of the topic alone cannot be
//     seen this way: where nothing comes back the line says that the right
//     is not shown, which is no problem of its own; only a subscription
//     that the broker refuses is.
//
// Not thread-safe: runs once, on the main thread, in a start-up that does
// nothing else.
#pragma once

#include <string>
#include <vector>

#include "agent/console.h"
#include "agent/command_policy.h"
#include "agent/host_identity.h"
#include "agent/settings.h"

namespace agent {

struct VerifyInputs {
  Settings settings;
  HostIdentity identity;  // the system's name, the lower-cased node name and the role
  // Where the settings came from: "the environment", or "FILE and the
  // environment".
  std::string settings_source;
  // Problems of the settings that do not stop the check (lines of the
  // settings file that were skipped, names that are no setting): one line
  // each, counted as problems.
  std::vector<std::string> settings_problems;
  // Advice on the settings that is no problem of its own ("" for none).
  std::string settings_hint;
  // The machine's command policy (what it carries out, in the order of the
  // dispatch table, and its named commands); null: every command, none named.
  const CommandPolicy* policy = nullptr;
  int answer_timeout_ms = 10000;   // for the broker's answer to each request
  int readback_timeout_ms = 2000;  // for a probe to come back after the broker took it
};

// Prints the lines of the check on `out`; the exit status: 0 when every
// step holds (rights that cannot be shown aside), 1 otherwise.
int RunVerify(const VerifyInputs& in, Console& out);

// The lines of a check that ends at the settings: `problem` and the result.
// Exit status 1.
int ReportUnusableSettings(const std::string& problem, Console& out);

}  // namespace agent
