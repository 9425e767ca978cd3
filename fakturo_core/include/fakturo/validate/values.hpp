// Reading the amount, rate and date texts of the invoice model, rounding to the cent and
// writing amounts and rates into messages; the key under which VAT groups meet.
//
//   auto d = parse_date("2024-02-29");        // a base::CivilDate; none for 2023-02-29
//
// All functions are pure and safe to call from any thread.
#pragma once

#include <optional>
#include <string_view>

#include "base/civil_date.hpp"

namespace fakturo {

// A date in the form year-month-day: a year of one to four digits, month and day of one or
// two digits, white space allowed directly before each number, nothing after the day.
// None when the text has another form or names no existing day (2023-02-29, 2024-13-01).
std::optional<base::CivilDate> parse_date(std::string_view text);

}  // namespace fakturo
