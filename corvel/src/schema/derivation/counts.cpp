/*
 * Computes with sets of occurrence counts. A range stands for times_min to times_max repetitions
 * of each_min to each_max, so it is a union of intervals, one per repetition count, and may have
 * gaps. Products are folded into a plain, gapless range where that is exact; otherwise they keep
 * the factored form or give none. The inclusion test rests on the same interval walk, and its
 * negative answer can mean that inclusion was not shown.
 */
#include "schema/derivation/counts.hpp"

#include <algorithm>

namespace corvel {
namespace {

std::optional<u128> mul(u128 a, u128 b) {
  // Dividing first finds the overflow before it happens; the zero test guards the division.
  if (a != 0 && b > kU128Max / a) return std::nullopt;
  return a * b;
}

u128 add_sat(u128 a, u128 b) { return a > kU128Max - b ? kU128Max : a + b; }

// Rounds up without the overflow that adding d - 1 first could cause; d must not be zero. 7 over 3
// gives 3.
u128 ceil_div(u128 x, u128 d) { return x / d + (x % d != 0); }

bool is_empty(const OccurrenceRange& r) {
  if (r.times_max && *r.times_max < r.times_min) return true;
  // Zero repetitions give the count 0 whatever the inner bounds are, so the range is not empty.
  if (r.times_min == 0) return false;
  return r.each_max && *r.each_max < r.each_min;
}

}  // namespace

Hull hull(const OccurrenceRange& r) {
  Hull h;
  h.lo = mul(r.times_min, r.each_min).value_or(kU128Max);
  // A zero maximum wins even when the other one is unbounded. Otherwise a missing hi means no
  // upper limit, while an overflowing one becomes kU128Max.
  if ((r.times_max && *r.times_max == 0) || (r.each_max && *r.each_max == 0)) {
    h.hi = u128{0};
  } else if (r.times_max && r.each_max) {
    h.hi = mul(*r.times_max, *r.each_max).value_or(kU128Max);
  }
  return h;
}

// Tests whether r holds every count from x to y, or from x upward without y. x moves past what is
// already covered: for 2 to 3 repetitions of 2 to 3, the interval 4..6 meets 6..9, so 4..9 is
// covered. After eight rounds the answer is false, even if undecided.
bool covers(const OccurrenceRange& r, u128 x, std::optional<u128> y) {
  u128 k = r.times_min;
  for (int round = 0; round < 8; ++round) {
    if (r.times_max && k > *r.times_max) return false;
    auto low = mul(k, r.each_min);
    if (!low || *low > x) return false;
    if (k == 0) {
      x = std::max<u128>(x, 1);
      if (y && *y < x) return true;
      if (!r.each_max) {
        k = 1;
        continue;
      }
    } else {
      if (!r.each_max) return true;
      auto high = mul(k, *r.each_max);
      if (!high) return false;
      x = std::max(x, add_sat(*high, 1));
      if (y && *y < x) return true;
      auto next_low = k < kU128Max ? mul(k + 1, r.each_min) : std::nullopt;
      // Neighbours touch when k * (each_max - each_min) + 1 >= each_min, and the left side does
      // not shrink as k grows.
      if (next_low && r.each_min < *r.each_max && add_sat(*high, 1) >= *next_low) {
        // From here on every interval touches the one before.
        if (!r.times_max) return true;
        if (!y) return false;
        auto top = mul(*r.times_max, *r.each_max);
        return top && *top >= *y;
      }
    }
    // More repetitions would add only 0, and the next line divides by this maximum.
    if (*r.each_max == 0) return false;
    // Jumps to the first repetition count whose upper end reaches x.
    k = std::max(k < kU128Max ? k + 1 : k, ceil_div(x, *r.each_max));
  }
  return false;
}

bool contains_zero(const OccurrenceRange& r) {
  if (r == kEmptyRange) return false;
  if (r.is_plain()) return r.times_min == 0;
  return covers(r, 0, u128{0});
}

// Gives the counts of m to M repetitions of a to b, or none when a bound overflows or passes
// kOccurrenceLimit.
std::optional<OccurrenceRange> range_product(u128 m, std::optional<u128> M, u128 a,
                                             std::optional<u128> b) {
  if (M && *M < m) return kEmptyRange;
  if (b && *b < a) return m == 0 ? kZeroRange : kEmptyRange;
  if ((M && *M == 0) || (b && *b == 0)) return kZeroRange;
  auto lo = mul(m, a);
  if (!lo) return std::nullopt;
  std::optional<u128> hi;
  if (M && b) {
    hi = mul(*M, *b);
    if (!hi) return std::nullopt;
  }
  // These cases have no gaps: intervals starting at k * a with a below 2 always meet, a fixed
  // repetition count gives one interval, and an unbounded b fills everything from the first.
  if (a < 2 || (M && *M == m) || (m != 0 && !b)) {
    if (*lo > kOccurrenceLimit) return std::nullopt;
    if (!M || !b) return OccurrenceRange::plain(*lo, std::nullopt);
    if (*hi > kOccurrenceLimit) return std::nullopt;
    if (*hi < *lo) return kEmptyRange;
    return OccurrenceRange::plain(*lo, hi);
  }
  OccurrenceRange candidate{m, M, a, b};
  if (m > kOccurrenceLimit || a > kOccurrenceLimit || *lo > kOccurrenceLimit) return std::nullopt;
  if (b) {
    auto mb = mul(m, *b);
    if (!mb || *mb > kOccurrenceLimit || *b > kOccurrenceLimit) return std::nullopt;
  }
  if (M && *M > kOccurrenceLimit) return std::nullopt;
  if (hi && *hi > kOccurrenceLimit) return std::nullopt;
  // 2 to 3 times 2 to 3 becomes plain 4..9, while 1 to 2 times exactly 5 stays factored as 5 or
  // 10. A false here costs only the simplification.
  if (covers(candidate, *lo, hi)) {
    if (hi && *hi < *lo) return kEmptyRange;
    return OccurrenceRange::plain(*lo, hi);
  }
  return candidate;
}

// Multiplies p repetitions by a counts in each. With from_zero, p is taken from 0 up to its
// maximum.
std::optional<OccurrenceRange> occurrence_product(const OccurrenceRange& a,
                                                  const OccurrenceRange& p, bool from_zero) {
  if (a == kZeroRange || p == kZeroRange) return kZeroRange;
  if (a == kOnceRange && !from_zero) return p;
  if (p.is_plain()) {
    u128 lo = from_zero || a.times_min == 0 ? 0 : p.times_min;
    auto r = range_product(lo, p.times_max, a.times_min, a.times_max);
    if (!r) return std::nullopt;
    if (a.is_plain()) return r;
    // A range holds two factors, so a third can be applied only if the first product became plain.
    if (!r->is_plain()) return std::nullopt;
    return range_product(r->times_min, r->times_max, a.each_min, a.each_max);
  }
  if (from_zero) {
    std::optional<u128> h;
    if ((p.times_max && *p.times_max == 0) || (p.each_max && *p.each_max == 0)) {
      h = u128{0};
    } else if (p.times_max && p.each_max) {
      h = mul(*p.times_max, *p.each_max);
      if (!h || *h > kOccurrenceLimit) return std::nullopt;
    }
    return occurrence_product(a, OccurrenceRange::plain(0, h), false);
  }
  if (a.times_max) {
    if (!a.is_plain()) return std::nullopt;
    u128 lo_a = a.times_min, hi_a = *a.times_max;
    auto low = mul(std::max<u128>(p.times_min, 1), p.each_min);
    if (!low) return std::nullopt;
    bool fixed_each = p.each_max && *p.each_max == p.each_min;
    // With 3..4 for a, one copy gives 3..4 and two give 6..8, missing 5, but two and three copies
    // (9..12) meet. Hence at least ceil(2 / 1) = 2 copies are needed.
    if (!(lo_a < 2 || fixed_each)) {
      // The per-repetition sums must leave no gap.
      if (!(lo_a < hi_a) || *low < ceil_div(lo_a - 1, hi_a - lo_a)) return std::nullopt;
    }
    std::optional<u128> e;
    if ((p.each_max && *p.each_max == 0) || hi_a == 0) {
      e = u128{0};
    } else if (p.each_max) {
      e = mul(*p.each_max, hi_a);
      if (!e) return std::nullopt;
    }
    auto each_min = mul(lo_a, p.each_min);
    if (!each_min) return std::nullopt;
    return range_product(p.times_min, p.times_max, *each_min, e);
  }
  // With a unbounded, only the least non-zero count of p matters, so zero repetitions are set
  // aside and added back below.
  auto r = range_product(std::max<u128>(p.times_min, 1), p.times_max, p.each_min, p.each_max);
  if (!r) return std::nullopt;
  OccurrenceRange t;
  if (*r == kEmptyRange) {
    t = contains_zero(p) ? kZeroRange : kEmptyRange;
  } else {
    auto u1 = mul(r->times_min, r->each_min);
    auto u = u1 ? mul(*u1, a.times_min) : std::nullopt;
    if (!u) return std::nullopt;
    if (*u == 0 || !contains_zero(p)) {
      if (*u > kOccurrenceLimit) return std::nullopt;
      t = OccurrenceRange::plain(*u, std::nullopt);
    } else if (*u == 1) {
      t = OccurrenceRange::plain(0, std::nullopt);
    } else {
      if (*u > kOccurrenceLimit) return std::nullopt;
      // Zero, or at least u: if p is 0 to 2 times 3 and a starts at 2, the counts are 0 and
      // everything from 6.
      t = OccurrenceRange{0, std::nullopt, *u, std::nullopt};
    }
  }
  if (a.is_plain()) return t;
  if (!t.is_plain()) return std::nullopt;
  return range_product(t.times_min, std::nullopt, a.each_min, a.each_max);
}

// Always gives a range: the exact product, else one built from hulls that fill the gaps, else a
// bare minimum without an upper limit.
OccurrenceRange product_or_superset(const OccurrenceRange& a, const OccurrenceRange& p) {
  if (auto r = occurrence_product(a, p, false)) return *r;
  Hull ph = hull(p);
  u128 lo = a.times_min == 0 ? 0 : ph.lo;
  if (auto r2 = range_product(lo, ph.hi, a.times_min, a.times_max)) {
    Hull h2 = hull(*r2);
    if (auto r3 = range_product(h2.lo, h2.hi, a.each_min, a.each_max)) return *r3;
  }
  auto p1 = mul(a.times_min, a.each_min);
  auto p2 = p1 ? mul(*p1, ph.lo) : std::nullopt;
  // Capping the minimum can only add counts, so the result remains a superset.
  u128 least = p2 ? std::min(*p2, kOccurrenceLimit) : kOccurrenceLimit;
  return OccurrenceRange::plain(least, std::nullopt);
}

bool range_within(const OccurrenceRange& r, const OccurrenceRange& s) {
  if (is_empty(r)) return true;
  if (is_empty(s)) return false;
  if (s.is_plain()) {
    // A plain s has no gaps, so the two ends of r decide.
    Hull hr = hull(r);
    if (hr.lo < s.times_min) return false;
    if (!s.times_max) return true;
    return hr.hi && *hr.hi <= *s.times_max;
  }
  // Walk r's intervals, joining those that touch; each must lie in s.
  u128 k = r.times_min;
  if (k == 0) {
    if (!covers(s, 0, u128{0})) return false;
    k = 1;
  }
  // Intervals such as multiples of exactly 5 never touch, so an unbounded r would keep the loop
  // running.
  constexpr int kIntervalBudget = 1'000'000;
  for (int i = 0; i < kIntervalBudget; ++i) {
    if (r.times_max && k > *r.times_max) return true;
    auto lo = mul(k, r.each_min);
    if (!lo) return false;
    if (!r.each_max) return covers(s, *lo, std::nullopt);
    auto hi = mul(k, *r.each_max);
    if (!hi) return false;
    auto next_low = mul(k + 1, r.each_min);
    bool touches = next_low && add_sat(*hi, 1) >= *next_low;
    // Once neighbours touch, the rest is one interval. For 1 to 3 times 3 to 4, 3..4 is tested
    // alone and then 6..12 together.
    if (touches) {
      std::optional<u128> top;
      if (r.times_max) {
        top = mul(*r.times_max, *r.each_max);
        if (!top) return false;
      }
      return covers(s, *lo, top);
    }
    if (!covers(s, *lo, hi)) return false;
    ++k;
  }
  // Beyond the budget the rest is tested as one interval: a yes is exact, a no may be a
  // restriction that is not shown.
  auto lo = mul(k, r.each_min);
  std::optional<u128> top;
  // An overflowing product leaves top unset, which demands more of s, not less.
  if (r.times_max && r.each_max) top = mul(*r.times_max, *r.each_max);
  return lo && covers(s, *lo, top);
}

}  // namespace corvel
