// Code lists and electronic addresses.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::clean_model;
using testing::describe;
using testing::finding;

// Each case runs all the rules and keeps only findings with these codes, because one change can
// trip others too: an empty currency is also a missing mandatory term, BR-05. A new code-list rule
// has to be added here, or its findings are filtered out and the cases pass without noticing them.
// BR-62/63 is a single code used for seller and buyer alike.
const std::set<std::string> kCodeListRules = {"BR-CL-04", "BR-CL-05", "BR-53",
                                              "BR-CL-14", "BR-CL-01", "BR-CL-17",
                                              "BR-62/63", "BR-CL-25", "EAS-EM"};

// The code is quoted exactly as it stood in the invoice, so " EUR" keeps its blank and "eur" its
// case. A rule that trimmed or upper-cased before reporting would fail these cases.
Finding unknown_currency(const std::string& code) {
  return finding(Severity::error, "BR-CL-04", Layer::code_lists, "BT-5",
                 "Unbekannter Währungscode „" + code + "“ (ISO 4217 erwartet).");
}

// The message does not say whose address is wrong; the business term does. BT-40 is the seller,
// BT-55 the buyer and BT-80 the delivery address.
Finding unknown_country(const std::string& code, const char* bt) {
  return finding(Severity::error, "BR-CL-14", Layer::code_lists, bt,
                 "Unbekannter Ländercode „" + code + "“ (ISO 3166-1 alpha-2 erwartet).");
}

// An unknown scheme is a warning, whereas an unknown currency or country is an error.
Finding unknown_scheme(const std::string& scheme, const char* bt) {
  return finding(Severity::warning, "BR-CL-25", Layer::code_lists, bt,
                 "Unbekanntes EAS-Schema „" + scheme + "“ der elektronischen Adresse.");
}

// Expected whenever a tax currency is given without a usable VAT total, whether or not the
// currency code itself is known. It sits in the mandatory-terms layer, not in the code-list layer.
const Finding kMissingTaxCurrencyTotal =
    finding(Severity::error, "BR-53", Layer::mandatory_terms, "BT-111",
            "Steuerwährung (BT-6) angegeben, aber Umsatzsteuerbetrag in Steuerwährung (BT-111) "
            "fehlt.");

struct Case {
  const char* name;
  // Edits a fresh copy of the clean invoice in place, so a case states just its difference from a
  // valid invoice.
  std::function<void(InvoiceModel&)> change;
  // The complete result in report order. An empty list means no finding with one of the codes
  // above, not that the whole rule run was silent.
  std::vector<Finding> expected;
};

TEST(CodeListRulesTest, Table) {
  const Case cases[] = {
      {"clean invoice", [](InvoiceModel&) {}, {}},
      {"currency in lower case",
       [](InvoiceModel& m) { m.currency = "eur"; },
       {unknown_currency("eur")}},
      {"currency with a leading blank",
       [](InvoiceModel& m) { m.currency = " EUR"; },
       {unknown_currency(" EUR")}},
      {"empty currency is no code",
       [](InvoiceModel& m) { m.currency = ""; },
       {unknown_currency("")}},
      {"fund code and replaced code are known",
       [](InvoiceModel& m) {
         // The accepted list is wider than everyday currencies: CHW is a Swiss fund code and SLL
         // was replaced by SLE, yet neither may be reported.
         m.currency = "CHW";
         m.tax_currency = "SLL";
         // Needed because SLL differs from the invoice currency; without this total the case would
         // also yield BR-53.
         m.totals.tax_total_tax_currency = "1.00";
       },
       {}},
      {"unknown tax currency without its VAT total",
       [](InvoiceModel& m) { m.tax_currency = "XYZ"; },
       {finding(Severity::error, "BR-CL-05", Layer::code_lists, "BT-6",
                "Unbekannter Währungscode „XYZ“ für die Steuerwährung."),
        kMissingTaxCurrencyTotal}},
      {"known tax currency without its VAT total",
       [](InvoiceModel& m) { m.tax_currency = "USD"; },
       {kMissingTaxCurrencyTotal}},
      // The readers keep a VAT total in the invoice currency as BT-110 only; when that is the
      // tax currency too, it is the total in the tax currency.
      {"tax currency equal to the invoice currency, one VAT total",
       [](InvoiceModel& m) { m.tax_currency = "EUR"; },
       {}},
      {"tax currency equal to the invoice currency, no VAT total",
       [](InvoiceModel& m) {
         m.tax_currency = "EUR";
         // With equal currencies the ordinary VAT total stands in for BT-111. Once it is gone too,
         // nothing can fill that role and BR-53 appears.
         m.totals.tax_total.reset();
       },
       {kMissingTaxCurrencyTotal}},
      {"country codes of seller, buyer and delivery in this order",
       [](InvoiceModel& m) {
         // The fields are filled from delivery back to seller, while the findings must come
         // seller, buyer, delivery: the order belongs to the rules.
         m.delivery.address.country = "QQ";
         m.buyer.address.country = "de";
         m.seller.address.country = "DEU";
       },
       {unknown_country("DEU", "BT-40"), unknown_country("de", "BT-55"),
        unknown_country("QQ", "BT-80")}},
      {"Northern Ireland and Kosovo are known",
       [](InvoiceModel& m) {
         // Neither XI nor 1A is an officially assigned ISO 3166-1 country code, so the lookup has
         // to accept additions beyond the standard that the error message names.
         m.delivery.address.country = "XI";
         m.buyer.address.country = "1A";
       },
       {}},
      {"a known code followed by more bytes",
       [](InvoiceModel& m) { m.seller.address.country = "DE "; },
       {unknown_country("DE ", "BT-40")}},
      {"type codes 380 and 82 are known", [](InvoiceModel& m) { m.type_code = "82"; }, {}},
      {"type code outside the selection is a warning",
       [](InvoiceModel& m) { m.type_code = "388"; },
       {finding(Severity::warning, "BR-CL-01", Layer::code_lists, "BT-3",
                "Rechnungsart-Code „388“ ist nicht in der gebräuchlichen UNTDID-1001-Auswahl.")}},
      {"VAT categories of the breakdown in list order",
       [](InvoiceModel& m) {
         // Relies on the clean invoice having at least one breakdown entry.
         m.vat[0].category = "VAT";
         // This entry has no category at all. It yields no BR-CL-17, so the three entries give two
         // findings, the first and the third.
         m.vat.push_back(VatBreakdown{"0", "0", {}, "0", {}, {}});
         // Categories are compared with case: "S" is permitted, "s" is not.
         m.vat.push_back(VatBreakdown{"0", "0", "s", "0", {}, {}});
       },
       {finding(Severity::error, "BR-CL-17", Layer::code_lists, "BT-118",
                "Ungültige USt-Kategorie „VAT“.", "Zulässig: S, Z, E, AE, K, G, O, L, M"),
        finding(Severity::error, "BR-CL-17", Layer::code_lists, "BT-118",
                "Ungültige USt-Kategorie „s“.", "Zulässig: S, Z, E, AE, K, G, O, L, M")}},
      {"electronic addresses without scheme: seller, then buyer",
       [](InvoiceModel& m) {
         // Removes the scheme but keeps the address, which the message quotes. The clean invoice
         // must have a seller endpoint, as the arrow dereferences an optional.
         m.seller.endpoint->scheme.reset();
         m.buyer.endpoint = Identifier{"04011000-12345-03", std::nullopt};
       },
       {finding(Severity::error, "BR-62/63", Layer::mandatory_terms, "BT-34",
                "Elektronische Adresse „rechnung@lieferant.de“ ohne Schema-Kennung (schemeID).",
                "z. B. EM für E-Mail oder 0204 für Leitweg-ID"),
        finding(Severity::error, "BR-62/63", Layer::mandatory_terms, "BT-49",
                "Elektronische Adresse „04011000-12345-03“ ohne Schema-Kennung (schemeID).",
                "z. B. EM für E-Mail oder 0204 für Leitweg-ID")}},
      {"four-digit scheme unknown by name is accepted",
       [](InvoiceModel& m) {
         // A scheme missing from the name list still passes if it consists of four digits.
         m.seller.endpoint = Identifier{"123", "9999"};
       },
       {}},
      {"schemes neither known nor four digits",
       [](InvoiceModel& m) {
         // Four characters are not enough: the letter in "99A9" defeats the four-digit exception.
         // "XX" fails on length as well.
         m.seller.endpoint = Identifier{"123", "99A9"};
         m.buyer.endpoint = Identifier{"123", "XX"};
       },
       {unknown_scheme("99A9", "BT-34"), unknown_scheme("XX", "BT-49")}},
      {"lower-case em is an unknown scheme, not an e-mail address",
       [](InvoiceModel& m) {
         // The value has no at sign, but the e-mail check hangs on the exact scheme "EM". With
         // "em" the scheme warning is the sole result.
         m.buyer.endpoint = Identifier{"kein-at-zeichen", "em"};
       },
       {unknown_scheme("em", "BT-49")}},
      {"implausible e-mail address under EM",
       [](InvoiceModel& m) { m.buyer.endpoint->value = "einkauf.kunde.de"; },
       {finding(Severity::warning, "EAS-EM", Layer::format, "BT-49",
                "„einkauf.kunde.de“ ist keine gültige E-Mail-Adresse.")}},
      {"a missing scheme hides the other rows",
       [](InvoiceModel& m) {
         // The value would fail as an e-mail address, but without a scheme there is nothing to
         // judge it by, so BR-62/63 stands alone.
         m.seller.endpoint = Identifier{"kein-at-zeichen", std::nullopt};
       },
       {finding(Severity::error, "BR-62/63", Layer::mandatory_terms, "BT-34",
                "Elektronische Adresse „kein-at-zeichen“ ohne Schema-Kennung (schemeID).",
                "z. B. EM für E-Mail oder 0204 für Leitweg-ID")}},
      {"no electronic addresses",
       [](InvoiceModel& m) {
         // An absent address is allowed by these rules; BR-62/63 concerns an address that is
         // present but lacks its scheme.
         m.seller.endpoint.reset();
         m.buyer.endpoint.reset();
       },
       {}},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so that no change leaks into the next one.
    InvoiceModel m = clean_model();
    c.change(m);
    const auto got = testing::with_rules(testing::run_rules(m), kCodeListRules);
    // The lists are compared as a whole, so a wrong order or a surplus finding fails too. EXPECT
    // lets the remaining cases run after a failure.
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

}  // namespace
}  // namespace fakturo
