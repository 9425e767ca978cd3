// The code lists that the plausibility rules hold in the program. Every test is exact:
// case-sensitive, byte for byte, no trimming.
#pragma once

#include <string_view>

namespace fakturo::plausibility_detail {

// Alphabetic ISO 4217 codes, fund codes and precious metals included, old and new codes
// where a currency was replaced (176 entries).
bool is_currency_code(std::string_view code);

// ISO 3166-1 alpha-2 codes, followed by XI (Northern Ireland) and 1A (Kosovo); 251 entries.
bool is_country_code(std::string_view code);

// The usual selection of UNTDID 1001 invoice type codes (38 entries).
bool is_invoice_type_code(std::string_view code);

// UNTDID 5305 VAT categories as EN 16931 uses them: S, Z, E, AE, K, G, O, L, M.
bool is_vat_category_code(std::string_view code);

// The UNTDID 4461 payment means codes the rules accept without remark (16 entries).
bool is_payment_means_code(std::string_view code);

}  // namespace fakturo::plausibility_detail
