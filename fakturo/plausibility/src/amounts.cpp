/*
 * Lets the rule stages calculate with plain expressions: each of the four operations hands its
 * result to one check, which throws PlausibilityFailure on a decimal error. Amount texts enter as
 * optional values, and two comparisons of different tolerance judge the results.
 */
#include "amounts.hpp"

#include <string>

#include "fakturo/model/values.hpp"
#include "fakturo/plausibility/plausibility.hpp"

namespace fakturo::plausibility_detail {
namespace {

Decimal checked(base::Result<Decimal, base::DecimalError> result) {
  if (!result) throw PlausibilityFailure(std::string(base::describe(result.error())));
  return *result;
}

const Decimal kOneCent = *Decimal::from_parts(1, 2, false);

}  // namespace

Decimal add(const Decimal& a, const Decimal& b) { return checked(a.checked_add(b)); }
Decimal sub(const Decimal& a, const Decimal& b) { return checked(a.checked_sub(b)); }
Decimal mul(const Decimal& a, const Decimal& b) { return checked(a.checked_mul(b)); }
Decimal div(const Decimal& a, const Decimal& b) { return checked(a.checked_div(b)); }

std::optional<Decimal> amount_of(const OptText& text) {
  return text ? parse_amount(*text) : std::nullopt;
}

Decimal amount_or_zero(const OptText& text) { return amount_of(text).value_or(Decimal{}); }

bool differs_to_cent(const Decimal& a, const Decimal& b) {
  return round_cents(a) != round_cents(b);
}

// Exactly 0.01 apart does not count: 10.00 and 10.01 agree here, yet differ in differs_to_cent.
bool differs_by_more_than_a_cent(const Decimal& a, const Decimal& b) {
  return sub(a, b).abs() > kOneCent;
}

}  // namespace fakturo::plausibility_detail
