// Code lists of the header, the addresses and the VAT breakdown, and the electronic
// addresses of seller and buyer.
#include "base/text_template.hpp"
#include "code_lists.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/plausibility/identifiers.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

// One row per address to check. The function returns a reference into the model, so the result is
// usable only while the model lives. Captureless lambdas convert to plain function pointers, which
// lets the table be constexpr.
struct CountryTerm {
  std::string_view bt;
  const Address& (*address)(const InvoiceModel&);
};

constexpr CountryTerm kCountries[] = {
    {"BT-40", [](const InvoiceModel& m) -> const Address& { return m.seller.address; }},
    {"BT-55", [](const InvoiceModel& m) -> const Address& { return m.buyer.address; }},
    {"BT-80", [](const InvoiceModel& m) -> const Address& { return m.delivery.address; }},
};

struct EndpointTerm {
  std::string_view bt;
  const Party& (*party)(const InvoiceModel&);
};

constexpr EndpointTerm kEndpoints[] = {
    {"BT-34", [](const InvoiceModel& m) -> const Party& { return m.seller; }},
    {"BT-49", [](const InvoiceModel& m) -> const Party& { return m.buyer; }},
};

// Compares bytes with the ASCII digits, independent of the locale; an empty text fails on its
// length. Only the shape is judged, not whether the number is assigned.
bool is_four_digits(std::string_view s) {
  if (s.size() != 4) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

void check_code_lists(RuleRun& run) {
  const InvoiceModel& m = run.model;
  // An absent code raises nothing in this stage. The comparison is exact, so "eur" is reported
  // although "EUR" is listed.
  if (m.currency && !is_currency_code(*m.currency))
    run.raise(
        kError, "BR-CL-04", kLayerCodeLists, "BT-5",
        fill("Unbekannter Währungscode „{}“ (ISO 4217 erwartet).", {value_excerpt(*m.currency)}));
  if (m.tax_currency && !is_currency_code(*m.tax_currency))
    run.raise(kError, "BR-CL-05", kLayerCodeLists, "BT-6",
              fill("Unbekannter Währungscode „{}“ für die Steuerwährung.",
                   {value_excerpt(*m.tax_currency)}));
  // With the tax currency equal to the invoice currency, the readers keep the one VAT total
  // in that currency as BT-110 only; it is the total in the tax currency as well.
  const bool tax_currency_total = m.totals.tax_total_tax_currency.has_value() ||
                                  (m.tax_currency == m.currency && m.totals.tax_total);
  // With BT-5 and BT-6 both EUR, a BT-110 total is enough; with EUR and CHF, the total in tax
  // currency itself must be present. Without the test for tax_currency, an invoice that names no
  // tax currency could be reported as well.
  if (m.tax_currency && !tax_currency_total)
    run.raise_fixed(kError, "BR-53", kLayerMandatory, "BT-111",
                    "Steuerwährung (BT-6) angegeben, aber Umsatzsteuerbetrag in Steuerwährung "
                    "(BT-111) fehlt.");

  for (const CountryTerm& c : kCountries) {
    const OptText& country = c.address(m).country;
    // Every listed code is two bytes long, so the length test merely spares other texts the
    // search.
    if (country && (country->size() != 2 || !is_country_code(*country)))
      run.raise(kError, "BR-CL-14", kLayerCodeLists, c.bt,
                fill("Unbekannter Ländercode „{}“ (ISO 3166-1 alpha-2 erwartet).",
                     {value_excerpt(*country)}));
  }

  if (m.type_code && !is_invoice_type_code(*m.type_code))
    run.raise(kWarning, "BR-CL-01", kLayerCodeLists, "BT-3",
              fill("Rechnungsart-Code „{}“ ist nicht in der gebräuchlichen UNTDID-1001-Auswahl.",
                   {value_excerpt(*m.type_code)}));

  for (const VatBreakdown& entry : m.vat) {
    // Entries are judged one by one, so the same bad category in two entries gives two findings.
    // The hint repeats the list kVatCategories as text and must change together with it.
    if (entry.category && !is_vat_category_code(*entry.category))
      run.raise(kError, "BR-CL-17", kLayerCodeLists, "BT-118",
                fill("Ungültige USt-Kategorie „{}“.", {value_excerpt(*entry.category)}),
                "Zulässig: S, Z, E, AE, K, G, O, L, M");
  }
}

void check_electronic_addresses(RuleRun& run) {
  for (const EndpointTerm& e : kEndpoints) {
    const std::optional<Identifier>& endpoint = e.party(run.model).endpoint;
    if (!endpoint) continue;
    // At most one finding per address: the first row that applies.
    if (!endpoint->scheme) {
      // This row has to stay first, because the later ones dereference the scheme.
      run.raise(kError, "BR-62/63", kLayerMandatory, e.bt,
                fill("Elektronische Adresse „{}“ ohne Schema-Kennung (schemeID).",
                     {value_excerpt(endpoint->value)}),
                "z. B. EM für E-Mail oder 0204 für Leitweg-ID");
    } else if (const std::string& scheme = *endpoint->scheme;
               !eas_scheme_name(scheme) && !is_four_digits(scheme)) {
      // An unknown scheme of four digits raises nothing, while an unknown one such as "12A4" is
      // reported. "EM" is not four digits, so its e-mail test below is reached only if
      // eas_scheme_name knows it.
      run.raise(
          kWarning, "BR-CL-25", kLayerCodeLists, e.bt,
          fill("Unbekanntes EAS-Schema „{}“ der elektronischen Adresse.", {value_excerpt(scheme)}));
    } else if (scheme == "EM" && !is_plausible_email(endpoint->value)) {
      run.raise(kWarning, "EAS-EM", kLayerFormat, e.bt,
                fill("„{}“ ist keine gültige E-Mail-Adresse.", {value_excerpt(endpoint->value)}));
    }
  }
}

}  // namespace fakturo::plausibility_detail
