// Reading the amount, rate and date texts of the invoice model, rounding to the cent and
// writing amounts and rates into messages; the key under which VAT groups meet.
//
//   auto a = parse_amount(" 1234.5 ");        // 1234.5; none for "1,5" or "EUR 5"
//   round_cents(*parse_amount("2.345"));     // 2.35 (halves away from zero)
//   format_amount(*parse_amount("12.3"));    // "12.30"
//   normalized_rate(*parse_amount("19.00")); // "19"
//   vat_group_key("S", "19.00") == vat_group_key("S", "19")   // true
//   auto d = parse_date("2024-02-29");        // a base::CivilDate; none for 2023-02-29
//
// Two amounts are equal to the cent when their round_cents values are equal. All
// functions are pure and safe to call from any thread.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "base/civil_date.hpp"
#include "base/decimal.hpp"

namespace fakturo {

// An amount, quantity, price or rate text: trimmed of white space, then a plain numeral
// (optional sign, digits with at most one "."), else the exponent form ("1.5E2"). Digits
// beyond the 28 significant ones are rounded off; none for a value too large for the
// decimal and for anything else (a decimal comma, a currency sign, letters, inner blanks).
std::optional<base::Decimal> parse_amount(std::string_view text);

// A date in the form year-month-day: a year of one to four digits, month and day of one or
// two digits, white space allowed directly before each number, nothing after the day.
// None when the text has another form or names no existing day (2023-02-29, 2024-13-01).
std::optional<base::CivilDate> parse_date(std::string_view text);

// Rounded to two decimal places, halves away from zero; a value with two or fewer keeps
// its scale (12.5 stays 12.5). A result of zero has no sign.
base::Decimal round_cents(const base::Decimal& value);

// The cent-rounded value with exactly two decimals and no group separators ("-7.00").
std::string format_amount(const base::Decimal& value);

// The value without trailing fraction zeros ("7.5", "19", "0"; zero has no sign).
std::string normalized_rate(const base::Decimal& value);

// The key under which lines, allowances, charges and VAT breakdown entries of one VAT
// category and rate meet. Texts compare byte for byte: category first, then rate.
struct VatGroupKey {
  std::string category;  // as read; empty when absent or empty
  std::string rate;      // normalized_rate of the rate; "0" when absent or unreadable

  friend auto operator<=>(const VatGroupKey&, const VatGroupKey&) = default;
};

VatGroupKey vat_group_key(const std::optional<std::string>& category,
                          const std::optional<std::string>& rate);

}  // namespace fakturo
