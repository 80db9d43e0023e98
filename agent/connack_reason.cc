/*
 * Builds the refusal sentence around the reason looked up by code, so code 0 leaves nothing after
 * the colon.
 */
#include "agent/connack_reason.h"

namespace agent {

std::string ConnackReason(int rc) {
  switch (rc) {
    case 0: return "";
    case 1: return "unacceptable protocol version";
    case 2: return "identifier rejected";
    case 3: return "server unavailable";
    case 4: return "bad user name or password";
    case 5: return "not authorised";
    default: return "an unknown reason (code " + std::to_string(rc) + ")";
  }
}

std::string ConnackRefusal(int rc, const std::string& user) {
  // Starts from a std::string so that each + joins strings, not pointers.
  return std::string("the broker refused the login") + (user.empty() ? "" : " of user " + user) + ": " +
         ConnackReason(rc);
}

}  // namespace agent
