// Base64 content checked for a caller that reads no octets: the same verdict and message as
// the full reading, for every failure, at every place in a long wrapped text and under each
// facet, and no octets kept where no facet compares them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "types_helpers.hpp"

namespace corvel {
namespace {

using T = BuiltInType;

// The canonical Base64 of `n` octets, wrapped every 76 symbols the way mail and invoices do.
std::string wrapped_base64(std::size_t n, std::string_view line_end = "\r\n  ") {
  std::string octets;
  for (std::size_t i = 0; i < n; ++i) octets.push_back(static_cast<char>(i * 7 + i / 251));
  const std::string flat = canonical_string(TypedValue::bytes(
      TypedValueKind::Base64Binary, std::move(octets), BuiltInType::Base64Binary));
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    out.append(flat, i, 76);
    out.append(line_end);
  }
  return out;
}

// The text with the byte at `at` replaced.
std::string spoiled(std::string text, std::size_t at, char c) {
  text[at] = c;
  return text;
}

std::string verdict(const ValueResult& r) { return r ? "ok" : to_string(r.error()); }

struct CountCase {
  std::string name;
  std::optional<FacetSet> facets;
  std::string input;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class CountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(CountTest, SameVerdictAsReadingTheOctets) {
  const auto& c = GetParam();
  const Datatype* dt = datatype_for(T::Base64Binary);
  const FacetSet* facets = c.facets ? &*c.facets : nullptr;
  const ValueResult full = facets ? dt->validate(c.input, *facets) : dt->parse(c.input);
  const ValueResult counted = dt->check(c.input, facets);
  EXPECT_EQ(verdict(counted), verdict(full));
  if (counted && !(facets && facets->enumeration)) {
    EXPECT_EQ(counted->kind, TypedValueKind::Base64Binary);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(counted->payload));
  }
}

FacetSet length(std::uint64_t n) {
  FacetSet f;
  f.length = testing::count(n);
  return f;
}
FacetSet min_max(std::uint64_t min, std::uint64_t max) {
  FacetSet f;
  f.min_length = testing::count(min);
  f.max_length = testing::count(max);
  return f;
}
FacetSet enumeration(std::initializer_list<std::string_view> values) {
  FacetSet f;
  f.enumeration = make_enumeration(values);
  return f;
}

// 30,001 octets: 40,002 symbols (two of padding) in 527 lines, several of the pieces the count
// reads at a time.
const std::string kLong = wrapped_base64(30001);
const std::string kFlat = wrapped_base64(30001, "");
const std::size_t kLastSymbol = kLong.find_last_not_of("\r\n =");

const CountCase kShortCases[] = {
    {"three_octets", {}, "AQID"},
    {"empty", {}, ""},
    {"blanks_only", {}, " \r\n "},
    {"wrapped_indented", {}, "\r\n    AQID\r\n    BAUG\r\n  "},
    {"blanks_in_padding", {}, "AQ = ="},
    {"short_padding", {}, "AQ="},
    {"no_padding", {}, "AQ"},
    {"bad_symbol", {}, "AQID\nBA%G"},
    {"no_break_space", {}, "AQID\u00A0BAUG"},
    {"symbol_after_padding", {}, "AQ== AQ=="},
    {"length", {}, "AQID\nB"},
    {"unused_bits", {}, "AQID\nAR =="},
    {"indented_unused_bits", {}, "\n  AQID\n  AR \n = ="},
};
INSTANTIATE_TEST_SUITE_P(Short, CountTest, ::testing::ValuesIn(kShortCases),
                         [](const auto& info) { return info.param.name; });

const CountCase kLongCases[] = {
    {"wrapped", {}, kLong},
    {"flat", {}, kFlat},
    {"spoiled_near_end", {}, spoiled(kLong, kLong.size() - 40, '%')},
    {"spoiled_first", {}, spoiled(kLong, 0, '-')},
    // Around the end of the first and second piece of octets read at a time.
    {"spoiled_at_first_piece_end", {}, spoiled(kFlat, 16383, '.')},
    {"spoiled_after_first_piece", {}, spoiled(kFlat, 16384, '.')},
    {"spoiled_at_second_piece_end", {}, spoiled(kFlat, 32767, '.')},
    {"line_break_for_symbol", {}, spoiled(kFlat, 16380, '\n')},
    {"unused_bits_at_end", {}, spoiled(kLong, kLastSymbol, 'B')},
    {"one_symbol_over", {}, kLong + "Q"},
    {"padding_missing", {}, kFlat.substr(0, kFlat.size() - 1)},
};
INSTANTIATE_TEST_SUITE_P(Long, CountTest, ::testing::ValuesIn(kLongCases),
                         [](const auto& info) { return info.param.name; });

const CountCase kFacetCases[] = {
    {"length_met_wrapped", length(6), "AQID\r\n BAUG"},
    {"length_missed", length(5), "AQID\r\n BAUG"},
    {"length_checked_after_symbols", length(5), "AQID\r\n BA%G"},
    {"long_length_met", length(30001), kLong},
    {"long_length_missed", length(30000), kLong},
    {"min_length_missed", min_max(4, 10), "AQID"},
    {"max_length_missed", min_max(1, 2), "AQID"},
    {"min_max_met", min_max(3, 3), " AQ ID "},
    {"pattern_met", testing::with_patterns({"[A-Z]{4}"}), " AQID "},
    {"pattern_missed", testing::with_patterns({"[A-Z]{4}"}), "AQID BAUG"},
    {"pattern_missed_long", testing::with_patterns({"A.*"}), kLong},
    {"enumeration_met_by_octets", enumeration({"AQ ID\nBA UG"}), "AQIDBAUG"},
    {"enumeration_missed", enumeration({"AQID"}), "AQIE"},
};
INSTANTIATE_TEST_SUITE_P(Facets, CountTest, ::testing::ValuesIn(kFacetCases),
                         [](const auto& info) { return info.param.name; });

TEST(CountTest, LongCasesAreWhatTheyClaim) {
  EXPECT_GT(kFlat.size(), 32768u);
  EXPECT_TRUE(datatype_for(T::Base64Binary)->parse(kLong));
  EXPECT_FALSE(datatype_for(T::Base64Binary)->parse(spoiled(kLong, kLastSymbol, 'B')));
}

}  // namespace
}  // namespace corvel
