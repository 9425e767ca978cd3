/*
 * Checks the small text builders: fill puts arguments in place of "{}" markers, excerpt shortens a
 * value and marks the cut, join and number make text from parts and integers. Fill and excerpt are
 * driven by tables whose row names become the test names, so a name must be unique in its table
 * and hold only letters, digits and underscores. Join and number are checked directly.
 */
#include "base/text_template.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FillCase {
  const char* name;
  std::string tmpl;
  std::vector<std::string> args;
  std::string expected;
};

const FillCase kFillCases[] = {
    {"no_marker", "Keine Angabe.", {"x"}, "Keine Angabe."},
    {"markers_in_order", "{} von {} geprüft", {"9", "10"}, "9 von 10 geprüft"},
    {"marker_at_both_ends", "{}-{}", {"a", "b"}, "a-b"},
    {"adjacent_markers", "{}{}", {"a", "b"}, "ab"},
    {"marker_without_argument_stays", "{} und {}", {"a"}, "a und {}"},
    {"surplus_arguments_ignored", "nur {}", {"a", "b"}, "nur a"},
    {"no_arguments", "{} bleibt", {}, "{} bleibt"},
    {"empty_argument", "[{}]", {""}, "[]"},
    // An argument that holds a marker is inserted as it is and takes no later argument.
    {"marker_inside_argument_not_filled", "{} / {}", {"{}", "b"}, "{} / b"},
    {"clark_name_argument",
     "Element '{}' fehlt in {}",
     {"{}local", "Invoice"},
     "Element '{}local' fehlt in Invoice"},
    {"single_brace_is_text", "{ {} }", {"a"}, "{ a }"},
    {"empty_template", "", {"a"}, ""},
};

class Fill : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fill, ReplacesMarkersInOrder) {
  const FillCase& c = GetParam();
  std::vector<std::string_view> views(c.args.begin(), c.args.end());
  std::string out;
  // The arguments are passed as a braced list, whose length is fixed when compiling, so each count
  // needs its own call. The default branch passes exactly two; a row with more would need a branch
  // of its own.
  switch (views.size()) {
    case 0:
      out = base::fill(c.tmpl, {});
      break;
    case 1:
      out = base::fill(c.tmpl, {views[0]});
      break;
    default:
      out = base::fill(c.tmpl, {views[0], views[1]});
  }
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Fill, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The bound counts bytes of the value, not the three-byte ellipsis added after a cut: "abcde" with
// 4 gives "abcd…". In "abc€def" the bound 4 falls inside the sign at bytes 3 to 5, so the cut
// moves on to 6. In "abc€" the same move reaches the end, nothing is dropped, and no ellipsis
// follows.
struct ExcerptCase {
  const char* name;
  std::string value;
  std::size_t max_bytes;
  std::string expected;
};

// "€" is three bytes (E2 82 AC): a bound inside it keeps the whole character.
const ExcerptCase kExcerptCases[] = {
    {"ascii_longer", "Rechnungsnummer", 8, "Rechnung…"},
    {"ascii_one_over", "abcde", 4, "abcd…"},
    {"exactly_at_the_bound", "abcd", 4, "abcd"},
    {"shorter", "ab", 4, "ab"},
    {"empty", "", 4, ""},
    {"multibyte_ends_at_the_bound", "ab€d", 5, "ab€…"},
    {"multibyte_straddles_the_bound", "abc€def", 4, "abc€…"},
    {"multibyte_starts_at_the_bound", "abcd€e", 4, "abcd…"},
    {"multibyte_straddles_the_end", "abc€", 4, "abc€"},
    {"zero_bound", "a", 0, "…"},
};

// GoogleTest finds this overload by the argument's type and prints the row's name in place of a
// dump of its bytes.
void PrintTo(const ExcerptCase& c, std::ostream* os) { *os << c.name; }

class Excerpt : public ::testing::TestWithParam<ExcerptCase> {};

TEST_P(Excerpt, CutsAtTheFirstCharacterBoundaryFromTheBound) {
  const ExcerptCase& c = GetParam();
  EXPECT_EQ(base::excerpt(c.value, c.max_bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Excerpt, ::testing::ValuesIn(kExcerptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Join, SeparatorOnlyBetweenParts) {
  EXPECT_EQ(base::join({}, ", "), "");
  EXPECT_EQ(base::join({"a"}, ", "), "a");
  // An empty part still counts as a part, so it keeps a separator on either side.
  EXPECT_EQ(base::join({"a", "", "c"}, ", "), "a, , c");
  EXPECT_EQ(base::number(0), "0");
  // The greatest 64-bit unsigned value; a detour through a signed type would show here as a
  // negative number.
  EXPECT_EQ(base::number(18'446'744'073'709'551'615u), "18446744073709551615");
}

}  // namespace
