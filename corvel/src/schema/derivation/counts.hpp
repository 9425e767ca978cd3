// Occurrence ranges kept exactly: a number of repetitions times a per-repetition range, in
// unsigned 128-bit arithmetic below a ceiling. A child that occurs exactly 3 times inside a
// group repeated 1 to 4 times occurs 3, 6, 9 or 12 times, which an interval cannot say.
#pragma once

#include <optional>

namespace corvel {

using u128 = unsigned __int128;

constexpr u128 kOccurrenceLimit = u128{1} << 120;  // LIMIT
constexpr u128 kU128Max = ~u128{0};

// The counts ∪ over k in [times_min, times_max] of [k × each_min, k × each_max]; k = 0 gives
// {0}; an absent maximum is unbounded.
struct OccurrenceRange {
  u128 times_min = 1;
  std::optional<u128> times_max = u128{1};
  u128 each_min = 1;
  std::optional<u128> each_max = u128{1};

  bool is_plain() const { return each_min == 1 && each_max == u128{1}; }
  friend bool operator==(const OccurrenceRange&, const OccurrenceRange&) = default;

  static OccurrenceRange plain(u128 lo, std::optional<u128> hi) { return {lo, hi, 1, u128{1}}; }
};

inline const OccurrenceRange kEmptyRange{1, u128{0}, 1, u128{1}};
inline const OccurrenceRange kZeroRange{0, u128{0}, 1, u128{1}};
inline const OccurrenceRange kOnceRange{1, u128{1}, 1, u128{1}};

struct Hull {
  u128 lo = 0;
  std::optional<u128> hi;
};
Hull hull(const OccurrenceRange& r);

// Every count from x to y (to infinity without y) is a count of r, as far as 8 rounds show.
bool covers(const OccurrenceRange& r, u128 x, std::optional<u128> y);
bool contains_zero(const OccurrenceRange& r);
// Sums of p values from [a, b], p in [m, M].
std::optional<OccurrenceRange> range_product(u128 m, std::optional<u128> M, u128 a,
                                             std::optional<u128> b);
// Sums of p values from the child's counts, p among the parent's counts (the parent's lower
// end taken as 0 with from_zero).
std::optional<OccurrenceRange> occurrence_product(const OccurrenceRange& child,
                                                  const OccurrenceRange& parent, bool from_zero);
// The product when it exists, else a range that contains it.
OccurrenceRange product_or_superset(const OccurrenceRange& child, const OccurrenceRange& parent);
// Every count of r is a count of s.
bool range_within(const OccurrenceRange& r, const OccurrenceRange& s);

}  // namespace corvel
