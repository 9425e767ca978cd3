// Business-term sets that the UBL and CII readers share: which terms an address, a party or an
// allowance/charge is recorded under.
#pragma once

#include <string_view>

#include "fakturo/model/invoice_model.hpp"

namespace fakturo {

// The terms of an address's line1, line2, line3, city, postcode, subdivision and country.
struct AddressTerms {
  std::string_view line1, line2, line3, city, postcode, subdivision, country;
};

inline constexpr AddressTerms kSellerAddressTerms{"BT-35", "BT-36", "BT-162", "BT-37",
                                                  "BT-38", "BT-39", "BT-40"};
inline constexpr AddressTerms kBuyerAddressTerms{"BT-50", "BT-51", "BT-163", "BT-52",
                                                 "BT-53", "BT-54", "BT-55"};
// Also the payee's address in CII, which EN 16931 does not define.
inline constexpr AddressTerms kTaxRepresentativeAddressTerms{"BT-64", "BT-65", "BT-164", "BT-66",
                                                             "BT-67", "BT-68", "BT-69"};
inline constexpr AddressTerms kDeliveryAddressTerms{"BT-75", "BT-76", "BT-165", "BT-77",
                                                    "BT-78", "BT-79", "BT-80"};

// Document-level allowances and charges (BT-92 ff., BT-99 ff.) or those of a line
// (BT-136 ff., BT-141 ff.).
enum class ChargeLevel { document, line };

// The party that the CII party reader reads.
enum class PartyRole { seller, buyer, payee, tax_representative };

// Deepest nesting of sub-lines the readers build (see kMaxLineDepth): the parse warnings when a
// document nests deeper.
inline constexpr std::string_view kUblLinesTooDeep =
    "Unterpositionen tiefer als 32 Ebenen wurden nicht gelesen.";
inline constexpr std::string_view kCiiLinesTooDeep =
    "Unterpositionen tiefer als 32 Ebenen wurden als eigenständige Positionen gelesen.";
static_assert(kMaxLineDepth == 32, "the two warnings name the depth");

}  // namespace fakturo
