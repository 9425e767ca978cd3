/*
 * Answers whether a text is one of the codes in five fixed lists. Each public test hands its own
 * list to one shared search, which compares the whole text exactly: nothing is trimmed, folded to
 * upper case or converted to a number. The lists are built at compile time and never change, so
 * the tests share no mutable state. A compile-time check ties the declared list sizes to the
 * entries.
 */
#include "code_lists.hpp"

#include <algorithm>
#include <array>

namespace fakturo::plausibility_detail {
namespace {

// Besides national currencies the list holds fund and metal codes such as CHE and XAU. The ISO
// 4217 codes XXX (no currency) and XTS (testing) are not in it and therefore fail the test. A new
// entry needs the declared size raised by one.
constexpr std::array<std::string_view, 176> kCurrencies{
    "AED", "AFN", "ALL", "AMD", "ANG", "AOA", "ARS", "AUD", "AWG", "AZN", "BAM", "BBD", "BDT",
    "BGN", "BHD", "BIF", "BMD", "BND", "BOB", "BOV", "BRL", "BSD", "BTN", "BWP", "BYN", "BZD",
    "CAD", "CDF", "CHE", "CHF", "CHW", "CLF", "CLP", "CNY", "COP", "COU", "CRC", "CUC", "CUP",
    "CVE", "CZK", "DJF", "DKK", "DOP", "DZD", "EGP", "ERN", "ETB", "EUR", "FJD", "FKP", "GBP",
    "GEL", "GHS", "GIP", "GMD", "GNF", "GTQ", "GYD", "HKD", "HNL", "HTG", "HUF", "IDR", "ILS",
    "INR", "IQD", "IRR", "ISK", "JMD", "JOD", "JPY", "KES", "KGS", "KHR", "KMF", "KPW", "KRW",
    "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LYD", "MAD", "MDL", "MGA", "MKD",
    "MMK", "MNT", "MOP", "MRU", "MUR", "MVR", "MWK", "MXN", "MXV", "MYR", "MZN", "NAD", "NGN",
    "NIO", "NOK", "NPR", "NZD", "OMR", "PAB", "PEN", "PGK", "PHP", "PKR", "PLN", "PYG", "QAR",
    "RON", "RSD", "RUB", "RWF", "SAR", "SBD", "SCR", "SDG", "SEK", "SGD", "SHP", "SLE", "SLL",
    "SOS", "SRD", "SSP", "STN", "SVC", "SYP", "SZL", "THB", "TJS", "TMT", "TND", "TOP", "TRY",
    "TTD", "TWD", "TZS", "UAH", "UGX", "USD", "USN", "UYI", "UYU", "UYW", "UZS", "VED", "VES",
    "VND", "VUV", "WST", "XAF", "XAG", "XAU", "XCD", "XCG", "XDR", "XOF", "XPD", "XPF", "XPT",
    "XSU", "XUA", "YER", "ZAR", "ZMW", "ZWG", "ZWL",
};

// XI and 1A at the end stand outside the alphabetical order and are not officially assigned ISO
// 3166-1 codes, yet they pass. Greece is listed as GR; the prefix EL of Greek VAT numbers fails.
constexpr std::array<std::string_view, 251> kCountries{
    "AD", "AE", "AF", "AG", "AI", "AL", "AM", "AO", "AQ", "AR", "AS", "AT", "AU", "AW", "AX", "AZ",
    "BA", "BB", "BD", "BE", "BF", "BG", "BH", "BI", "BJ", "BL", "BM", "BN", "BO", "BQ", "BR", "BS",
    "BT", "BV", "BW", "BY", "BZ", "CA", "CC", "CD", "CF", "CG", "CH", "CI", "CK", "CL", "CM", "CN",
    "CO", "CR", "CU", "CV", "CW", "CX", "CY", "CZ", "DE", "DJ", "DK", "DM", "DO", "DZ", "EC", "EE",
    "EG", "EH", "ER", "ES", "ET", "FI", "FJ", "FK", "FM", "FO", "FR", "GA", "GB", "GD", "GE", "GF",
    "GG", "GH", "GI", "GL", "GM", "GN", "GP", "GQ", "GR", "GS", "GT", "GU", "GW", "GY", "HK", "HM",
    "HN", "HR", "HT", "HU", "ID", "IE", "IL", "IM", "IN", "IO", "IQ", "IR", "IS", "IT", "JE", "JM",
    "JO", "JP", "KE", "KG", "KH", "KI", "KM", "KN", "KP", "KR", "KW", "KY", "KZ", "LA", "LB", "LC",
    "LI", "LK", "LR", "LS", "LT", "LU", "LV", "LY", "MA", "MC", "MD", "ME", "MF", "MG", "MH", "MK",
    "ML", "MM", "MN", "MO", "MP", "MQ", "MR", "MS", "MT", "MU", "MV", "MW", "MX", "MY", "MZ", "NA",
    "NC", "NE", "NF", "NG", "NI", "NL", "NO", "NP", "NR", "NU", "NZ", "OM", "PA", "PE", "PF", "PG",
    "PH", "PK", "PL", "PM", "PN", "PR", "PS", "PT", "PW", "PY", "QA", "RE", "RO", "RS", "RU", "RW",
    "SA", "SB", "SC", "SD", "SE", "SG", "SH", "SI", "SJ", "SK", "SL", "SM", "SN", "SO", "SR", "SS",
    "ST", "SV", "SX", "SY", "SZ", "TC", "TD", "TF", "TG", "TH", "TJ", "TK", "TL", "TM", "TN", "TO",
    "TR", "TT", "TV", "TW", "TZ", "UA", "UG", "UM", "US", "UY", "UZ", "VA", "VC", "VE", "VG", "VI",
    "VN", "VU", "WF", "WS", "YE", "YT", "ZA", "ZM", "ZW", "XI", "1A",
};

// The codes are texts, not numbers: "82" is listed, but "082" and "380 " with a trailing blank do
// not match.
constexpr std::array<std::string_view, 38> kInvoiceTypes{
    "380", "381", "384", "389", "326", "386", "393", "875", "876", "877", "261", "262", "383",
    "751", "130", "202", "203", "204", "211", "295", "325", "394", "395", "396", "456", "457",
    "527", "532", "553", "575", "623", "633", "780", "817", "870", "935", "82",  "84",
};

constexpr std::array<std::string_view, 9> kVatCategories{"S", "Z", "E", "AE", "K",
                                                         "G", "O", "L", "M"};

// The entry ZZZ rules out a list of integers. One-digit codes carry no leading zero, so "1"
// matches and "01" does not.
constexpr std::array<std::string_view, 16> kPaymentMeans{
    "1", "10", "20", "30", "31", "42", "48", "49", "54", "55", "57", "58", "59", "68", "97", "ZZZ",
};

// A list with fewer entries than its declared size would hold empty codes.
template <size_t N>
constexpr bool all_filled(const std::array<std::string_view, N>& list) {
  for (std::string_view code : list)
    if (code.empty()) return false;
  return true;
}
// Too many entries are rejected by the language itself, but too few would compile: a size of 10
// with nine categories leaves one empty view at the end. An empty code in an invoice would then
// count as listed.
static_assert(all_filled(kCurrencies) && all_filled(kCountries) && all_filled(kInvoiceTypes) &&
              all_filled(kVatCategories) && all_filled(kPaymentMeans));

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view code) {
  // The search is linear and needs no sorted list. A binary search would go wrong here, since "1A"
  // follows "XI" and "326" follows "389".
  return std::find(list.begin(), list.end(), code) != list.end();
}

}  // namespace

// An empty text yields false in all five tests, because the assertion above keeps empty entries
// out of the lists.
bool is_currency_code(std::string_view code) { return contains(kCurrencies, code); }
bool is_country_code(std::string_view code) { return contains(kCountries, code); }
bool is_invoice_type_code(std::string_view code) { return contains(kInvoiceTypes, code); }
bool is_vat_category_code(std::string_view code) { return contains(kVatCategories, code); }
bool is_payment_means_code(std::string_view code) { return contains(kPaymentMeans, code); }

}  // namespace fakturo::plausibility_detail
