// Exact occurrence ranges: products, cover and inclusion.

#include <gtest/gtest.h>

#include "schema/derivation/counts.hpp"

namespace corvel {
namespace {

// Gives the missing upper bound its full optional type. As the `hi` of a range it means unbounded.
std::optional<u128> none() { return std::nullopt; }
OccurrenceRange plain(u128 lo, std::optional<u128> hi) { return OccurrenceRange::plain(lo, hi); }

TEST(OccurrenceRange, ProductsOfChildAndParent) {
  struct Case {
    const char* name;
    OccurrenceRange child, parent;
    bool from_zero;
    std::optional<OccurrenceRange> expected;
  };
  // A braced range lists rounds first, then the count per round: {1, 4, 3, 3} is one to four
  // rounds of exactly 3, so 3, 6, 9 or 12. It becomes plain only when no gaps remain: 2..3 rounds
  // of 2..3 give 4..6 and 6..9, which join as 4..9. In the last row 2^70 times 2^60 is 2^130, too
  // large for 128 bits, so there is no exact result.
  const Case cases[] = {
      {"exactly 3 in 1..4 stays structured", plain(3, 3), plain(1, 4), false,
       OccurrenceRange{1, u128{4}, 3, u128{3}}},
      {"touching intervals join", plain(2, 3), plain(2, 3), false, plain(4, 9)},
      {"[3,4] in [2,4]", plain(3, 4), plain(2, 4), false, plain(6, 16)},
      {"[3,3] in [2,4]", plain(3, 3), plain(2, 4), false, OccurrenceRange{2, u128{4}, 3, u128{3}}},
      {"optional child", plain(0, 2), plain(1, 3), false, plain(0, 6)},
      {"unbounded in optional unbounded", plain(1, none()), plain(0, none()), false,
       plain(0, none())},
      {"zero inner", plain(0, 0), plain(1, 5), false, kZeroRange},
      {"zero outer", plain(1, 5), plain(0, 0), false, kZeroRange},
      {"outer max below min", plain(1, 2), plain(3, 2), false, kEmptyRange},
      {"inner max below min under optional outer", plain(3, 2), plain(0, 2), false, kZeroRange},
      {"child from 0 ignores the parent's minimum", plain(0, 1), kEmptyRange, false, kZeroRange},
      {"beyond the ceiling", plain(u128{1} << 70, u128{1} << 70),
       plain(u128{1} << 60, u128{1} << 60), false, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(occurrence_product(c.child, c.parent, c.from_zero), c.expected) << c.name;
  }
}

TEST(OccurrenceRange, WithinAndCovers) {
  OccurrenceRange thrice_in_1_4{1, u128{4}, 3, u128{3}};
  struct Case {
    const char* name;
    OccurrenceRange r, s;
    bool expected;
  };
  // Inclusion is about the counts themselves, not the bounds. {1, 2, 6, 6} holds 6 and 12, both
  // among 3, 6, 9 and 12, while the hull 3..12 also holds 4, which is not.
  const Case cases[] = {
      {"7 is not a multiple of 3", plain(7, 7), thrice_in_1_4, false},
      {"6 is", plain(6, 6), thrice_in_1_4, true},
      {"structured within its hull", thrice_in_1_4, plain(3, 12), true},
      {"hull not within structured", plain(3, 12), thrice_in_1_4, false},
      {"empty within anything", kEmptyRange, thrice_in_1_4, true},
      {"nothing within empty", plain(0, 0), kEmptyRange, false},
      {"structured within structured", OccurrenceRange{1, u128{2}, 6, u128{6}}, thrice_in_1_4,
       true},
  };
  for (const Case& c : cases) EXPECT_EQ(range_within(c.r, c.s), c.expected) << c.name;

  EXPECT_TRUE(covers(OccurrenceRange{0, u128{3}, 2, u128{2}}, 0, u128{0}));
  EXPECT_FALSE(covers(kEmptyRange, 0, u128{0}));
  EXPECT_FALSE(covers(plain(1, 100), 1, u128{20}));  // a plain range advances one count a round
  EXPECT_TRUE(contains_zero(plain(0, 3)));
  // The smallest count here is one round of 3.
  EXPECT_FALSE(contains_zero(thrice_in_1_4));
}

TEST(OccurrenceRange, FallbackProductContainsTheExactOne) {
  // The exact product does not fit, so the fallback widens to everything from `kOccurrenceLimit`
  // upward. When an exact product exists, as in the last check, it is returned unchanged.
  OccurrenceRange huge = plain(u128{1} << 70, u128{1} << 70);
  OccurrenceRange r = product_or_superset(huge, plain(u128{1} << 60, u128{1} << 60));
  EXPECT_EQ(r, plain(kOccurrenceLimit, none()));
  EXPECT_EQ(product_or_superset(plain(2, 3), plain(2, 3)), plain(4, 9));
}

}  // namespace
}  // namespace corvel
