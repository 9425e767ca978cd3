/*
 * Reads amounts and dates from invoice text and brings amounts and VAT rates into a uniform
 * written form. Unreadable input comes back as an empty optional, never as an exception raised
 * here. The date reader consumes its view piece by piece through read_number and read_hyphen, so
 * the order of those calls is the date format.
 */
#include "fakturo/model/values.hpp"

#include "base/white_space.hpp"

namespace fakturo {
namespace {

// Reads 1 to max_digits digits after optional white space; advances text past them.
std::optional<int> read_number(std::string_view& text, int max_digits) {
  text = base::trim_leading_white_space(text);
  int value = 0;
  int n = 0;
  while (n < max_digits && n < static_cast<int>(text.size()) && text[n] >= '0' && text[n] <= '9') {
    value = value * 10 + (text[n] - '0');
    ++n;
  }
  if (n == 0) return std::nullopt;
  text.remove_prefix(n);
  return value;
}

bool read_hyphen(std::string_view& text) {
  if (text.empty() || text.front() != '-') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

std::optional<base::Decimal> parse_amount(std::string_view text) {
  const std::string_view s = base::trim_white_space(text);
  if (s.empty()) return std::nullopt;
  if (auto plain = base::Decimal::parse(s)) return *plain;
  // The scientific form is tried only after the plain one has failed and only if an exponent
  // letter is present.
  if (s.find_first_of("Ee") != std::string_view::npos) {
    if (auto exponent = base::Decimal::parse_scientific(s)) return *exponent;
  }
  return std::nullopt;
}

// Short parts such as "2024-1-5" are accepted, but anything after the day, even a blank, is
// rejected. A month of 13 still passes the reading steps and reaches from_ymd.
std::optional<base::CivilDate> parse_date(std::string_view text) {
  const auto year = read_number(text, 4);
  if (!year || !read_hyphen(text)) return std::nullopt;
  const auto month = read_number(text, 2);
  if (!month || !read_hyphen(text)) return std::nullopt;
  const auto day = read_number(text, 2);
  if (!day || !text.empty()) return std::nullopt;
  return base::CivilDate::from_ymd(*year, *month, *day);
}

base::Decimal round_cents(const base::Decimal& value) { return value.round(2); }

std::string format_amount(const base::Decimal& value) { return round_cents(value).to_fixed(2); }

std::string normalized_rate(const base::Decimal& value) { return value.normalized().to_string(); }

VatGroupKey vat_group_key(const std::optional<std::string>& category,
                          const std::optional<std::string>& rate) {
  VatGroupKey key;
  if (category) key.category = *category;
  const auto value = rate ? parse_amount(*rate) : std::nullopt;
  // A missing rate and an unreadable one both fall under "0", so such entries share a group if
  // their categories match.
  key.rate = value ? normalized_rate(*value) : "0";
  return key;
}

}  // namespace fakturo
