// Exact decimal arithmetic of the rule stages. A sum, difference, product or quotient outside
// the range of the 96-bit decimal ends the whole run with PlausibilityFailure: a rule that
// went on with a clipped value would report a wrong amount.
#pragma once

#include <optional>

#include "base/decimal.hpp"
#include "fakturo/model/invoice_model.hpp"

namespace fakturo::plausibility_detail {

using base::Decimal;

Decimal add(const Decimal& a, const Decimal& b);
Decimal sub(const Decimal& a, const Decimal& b);
Decimal mul(const Decimal& a, const Decimal& b);
Decimal div(const Decimal& a, const Decimal& b);

// The value of an amount text; none when it is absent or does not parse.
std::optional<Decimal> amount_of(const OptText& text);

// The value of an amount text, zero when it is absent or does not parse.
Decimal amount_or_zero(const OptText& text);

// Cent equality: both sides rounded to the cent, then compared exactly.
bool differs_to_cent(const Decimal& a, const Decimal& b);

// The tolerance test of LINE-CALC and BR-CO-17: the difference exceeds one cent.
bool differs_by_more_than_a_cent(const Decimal& a, const Decimal& b);

}  // namespace fakturo::plausibility_detail
