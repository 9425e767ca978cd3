// The partial order of date, time and duration values. A value without timezone may lie
// anywhere within fourteen hours of its local reading, and one month is neither shorter nor
// longer than thirty days, so the order has a fourth outcome, Indeterminate.
//
//   compare_values(false, a, "2020-01-01T12:00:00Z", b, "2020-01-01T13:00:00+01:00");  // Equal
//   order_same_kind(p1m, p30d);                                                        //
//   Indeterminate
//
// Seconds with more fraction digits than the 96-bit decimal holds are ordered exactly from
// the lexical texts. Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "corvel/schema/facet_set.hpp"
#include "corvel/types/typed_value.hpp"
#include "corvel/types/value_error.hpp"
#include "corvel/types/wide_int.hpp"

namespace corvel {

enum class ValueOrder : std::int8_t { Less = -1, Equal = 0, Greater = 1, Indeterminate = -2 };

// Order of two values of one date/time kind, or of two durations of any duration kind; every
// other pair is Indeterminate. No texts, no year adjustment.
ValueOrder order_same_kind(const TypedValue& a, const TypedValue& b);

// As order_same_kind, but exact from the texts when a seconds field exceeds the decimal
// capacity; with no_year_zero a negative year counts one higher (the year before 1 is -1).
ValueOrder compare_values(bool no_year_zero, const TypedValue& a, std::string_view text_a,
                          const TypedValue& b, std::string_view text_b);

struct DurationNormalForm {
  wide::i128 months = 0;
  wide::i128 whole = 0;    // seconds
  base::Decimal fraction;  // in [0, 1)
};
std::optional<DurationNormalForm> duration_normal_form(const TypedValue& value);
ValueOrder order_durations(const DurationNormalForm& p, const DurationNormalForm& q);

std::string trim_fraction_digits(std::string_view digits);

// Two dateTime values: exact from the texts when either text exceeds the decimal capacity.
ValueOrder order_datetime_with_text(const TypedValue& a, std::string_view text_a,
                                    const TypedValue& b, std::string_view text_b);

// The enumeration of a dateTime-valued facet set by value; literals that do not read as a
// dateTime are skipped. Failure: Enumeration carrying message_text.
base::Status<FacetViolation> check_datetime_enumeration(const FacetSet& facets,
                                                        const TypedValue& value,
                                                        std::string_view value_text,
                                                        std::string_view message_text);

}  // namespace corvel
