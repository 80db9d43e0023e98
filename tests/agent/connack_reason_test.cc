/*
 * Checks the wording for the broker's answer to a login and the refusal line built around it,
 * which leaves the user out when the name is empty.
 */
#include "agent/connack_reason.h"

#include <gtest/gtest.h>

namespace {

// Code 0 means accepted and yields no words; 135 has no wording of its own and is reported by
// number.
TEST(ConnackReason, EachRefusalCodeInWords) {
  struct Case {
    int rc;
    const char* words;
  } cases[] = {
      {0, ""},
      {1, "unacceptable protocol version"},
      {2, "identifier rejected"},
      {3, "server unavailable"},
      {4, "bad user name or password"},
      {5, "not authorised"},
      {135, "an unknown reason (code 135)"},
  };
  for (const auto& c : cases) EXPECT_EQ(agent::ConnackReason(c.rc), c.words) << c.rc;
}

TEST(ConnackReason, TheRefusalNamesTheUserWhenThereIsOne) {
  EXPECT_EQ(agent::ConnackRefusal(5, "thinkpad"), "the broker refused the login of user thinkpad: not authorised");
  EXPECT_EQ(agent::ConnackRefusal(4, ""), "the broker refused the login: bad user name or password");
}

}  // namespace
