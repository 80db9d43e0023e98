/*
 * Runs parse_vts_rulelist and format_vts_rulelist over lists in which '<' opens an entry and '>'
 * parts its fields. Parsed entries are compared with expected ones and written text with exact
 * strings. The two are then chained to show which lists come back unchanged.
 */
#include "agent/port_forward.h"

#include <gtest/gtest.h>

namespace {

using agent::PortForwardEntry;

// An entry counts once it has five pieces, even if the last is empty: "<X>1>2>3" splits into four
// and is dropped, while one more '>' adds an empty protocol and keeps it.
TEST(PortForwardList, Parse) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<PortForwardEntry> entries;
  } cases[] = {
      {"one entry", "<HTTPS>443>10.0.0.2>443>TCP>", {{"HTTPS", "443", "10.0.0.2", "443", "TCP"}}},
      {"two entries in order", "<A>1>d1>2>TCP><B>3>d2>4>UDP>",
       {{"A", "1", "d1", "2", "TCP"}, {"B", "3", "d2", "4", "UDP"}}},
      {"empty", "", {}},
      {"only the opening mark", "<", {}},
      {"four fields ignored", "<X>1>2>3", {}},
      {"empty protocol", "<X>1>2>3>", {{"X", "1", "2", "3", ""}}},
      {"extra fields dropped", "<X>1>2>3>TCP>more>", {{"X", "1", "2", "3", "TCP"}}},
      {"text before the first mark", "junk>a>b>c>d><Y>5>d>6>TCP>",
       {{"junk", "a", "b", "c", "d"}, {"Y", "5", "d", "6", "TCP"}}},
      {"short piece between entries", "<A>1>d>2>TCP><bad><B>3>e>4>UDP>",
       {{"A", "1", "d", "2", "TCP"}, {"B", "3", "e", "4", "UDP"}}},
      {"trailing new line lands in the ignored field", "<A>1>d>2>TCP>\n", {{"A", "1", "d", "2", "TCP"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent::parse_vts_rulelist(c.text), c.entries);
  }
}

TEST(PortForwardList, Format) {
  // No entries are written as a lone mark, not as empty text; the parser reads both as an empty
  // list.
  EXPECT_EQ(agent::format_vts_rulelist({}), "<");
  EXPECT_EQ(agent::format_vts_rulelist({{"A", "1", "d", "2", "TCP"}, {"B", "3", "e", "4", ""}}),
            "<A>1>d>2>TCP><B>3>e>4>>");
  for (const char* text : {"<HTTPS>443>d>443>TCP>", "<A>1>d1>2>TCP><B>3>d2>4>UDP>"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(agent::format_vts_rulelist(agent::parse_vts_rulelist(text)), text);
  }
  // What was beyond the fifth field is lost on rewriting.
  EXPECT_EQ(agent::format_vts_rulelist(agent::parse_vts_rulelist("<X>1>2>3>TCP>more>")), "<X>1>2>3>TCP>");
}

}  // namespace
