// Reader warnings, profile remarks, mandatory header terms and dates.
#include "base/text_template.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/values.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

constexpr std::string_view kProfileBt = "BT-24";

// A mandatory term: its rule, business term, German label and where the model keeps it.
struct MandatoryTerm {
  std::string_view rule;
  std::string_view bt;
  std::string_view label;
  // Each captureless lambda in the tables converts to this pointer, so one loop can read fields at
  // different depths, such as m.number and m.seller.name. It hands out a reference into the model,
  // which must outlive the use.
  const OptText& (*field)(const InvoiceModel&);
};

constexpr MandatoryTerm kHeaderTerms[] = {
    {"BR-01", "BT-24", "Spezifikationskennung",
     [](const InvoiceModel& m) -> const OptText& { return m.format.customization_id; }},
    {"BR-02", "BT-1", "Rechnungsnummer",
     [](const InvoiceModel& m) -> const OptText& { return m.number; }},
    {"BR-03", "BT-2", "Rechnungsdatum",
     [](const InvoiceModel& m) -> const OptText& { return m.issue_date; }},
    {"BR-04", "BT-3", "Rechnungsart",
     [](const InvoiceModel& m) -> const OptText& { return m.type_code; }},
    {"BR-05", "BT-5", "Rechnungswährung",
     [](const InvoiceModel& m) -> const OptText& { return m.currency; }},
    {"BR-06", "BT-27", "Name des Verkäufers",
     [](const InvoiceModel& m) -> const OptText& { return m.seller.name; }},
    {"BR-07", "BT-44", "Name des Käufers",
     [](const InvoiceModel& m) -> const OptText& { return m.buyer.name; }},
};

// Kept apart from kHeaderTerms because BR-08 to BR-12 belong to check_party_addresses: calling
// check_mandatory_header_terms, check_party_addresses and check_mandatory_totals in turn yields
// the findings in rule order.
constexpr MandatoryTerm kTotalTerms[] = {
    {"BR-13", "BT-109", "Gesamtbetrag netto",
     [](const InvoiceModel& m) -> const OptText& { return m.totals.tax_exclusive; }},
    {"BR-14", "BT-112", "Gesamtbetrag brutto",
     [](const InvoiceModel& m) -> const OptText& { return m.totals.tax_inclusive; }},
    {"BR-15", "BT-115", "Zahlbetrag",
     [](const InvoiceModel& m) -> const OptText& { return m.totals.payable; }},
};

// The postal address of a party, tested with its country (BR-08/BR-09, BR-10/BR-11).
struct PartyAddressRule {
  const Party& (*party)(const InvoiceModel&);
  std::string_view address_rule;
  std::string_view address_bt;
  std::string_view address_message;
  std::string_view country_rule;
  std::string_view country_bt;
  std::string_view country_label;
};

constexpr PartyAddressRule kPartyAddresses[] = {
    {[](const InvoiceModel& m) -> const Party& { return m.seller; }, "BR-08", "BG-5",
     "Postanschrift des Verkäufers fehlt.", "BR-09", "BT-40", "Ländercode des Verkäufers"},
    {[](const InvoiceModel& m) -> const Party& { return m.buyer; }, "BR-10", "BG-8",
     "Postanschrift des Käufers fehlt.", "BR-11", "BT-55", "Ländercode des Käufers"},
};

// The header dates in the order their formats are tested.
struct DateTerm {
  std::string_view bt;
  const OptText& (*field)(const InvoiceModel&);
};

constexpr DateTerm kDates[] = {
    {"BT-2", [](const InvoiceModel& m) -> const OptText& { return m.issue_date; }},
    {"BT-9", [](const InvoiceModel& m) -> const OptText& { return m.payment.due_date; }},
    {"BT-7", [](const InvoiceModel& m) -> const OptText& { return m.tax_point_date; }},
    {"BT-72", [](const InvoiceModel& m) -> const OptText& { return m.delivery.date; }},
    {"BT-73", [](const InvoiceModel& m) -> const OptText& { return m.invoicing_period.start; }},
    {"BT-74", [](const InvoiceModel& m) -> const OptText& { return m.invoicing_period.end; }},
};

// Tests presence only: a field that was read with an empty text still counts as part of an
// address. The country is among the fields, so an address with nothing but a country does not
// raise BR-08.
bool has_no_postal_fields(const Address& a) {
  return !a.line1 && !a.line2 && !a.line3 && !a.city && !a.postcode && !a.country;
}

// The table type is left open because the two tables differ in length. Every row is tested, so an
// invoice without number and currency yields both BR-02 and BR-05, in table order.
void check_terms(RuleRun& run, const auto& terms) {
  for (const MandatoryTerm& t : terms)
    if (is_missing(t.field(run.model))) run.raise_missing(t.rule, kLayerMandatory, t.bt, t.label);
}

}  // namespace

void report_reader_warnings(RuleRun& run) {
  for (const std::string& warning : run.model.parse_warnings)
    run.raise(kWarning, "PARSE", kLayerFormat, std::nullopt, warning);
}

// The tests are independent, so one invoice can collect several remarks: standard zugferd1
// together with the zugferd10_syntax switch gives both the warning and the info.
void remark_on_profile(RuleRun& run) {
  const InvoiceFormat& f = run.model.format;
  if (run.switches.reduced_profile) {
    // The profile is dereferenced without a test, so reduced_profile may be set only for a format
    // that has a profile.
    run.raise(kWarning, "PROFIL", kLayerProfile, kProfileBt,
              fill("ZUGFeRD-Profil {}: Dieses Profil enthält keine vollständigen Rechnungsdaten "
                   "und erfüllt nicht die Anforderungen an eine E-Rechnung im B2B-Bereich "
                   "(§ 14 UStG).",
                   {format_word(*f.profile)}),
              "Für den Rechnungsaustausch mindestens das Profil BASIC, EN 16931 oder EXTENDED "
              "bzw. XRechnung verwenden.");
  }
  if (f.standard == Standard::zugferd1) {
    run.raise_fixed(kWarning, "PROFIL", kLayerProfile, kProfileBt,
                    "ZUGFeRD 1.0: Dieses Format beruht nicht auf der EN 16931. Für dieses Profil "
                    "wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes "
                    "Prüfurteil wird nicht erteilt.",
                    "Hybride Rechnungen müssen mindestens ZUGFeRD 2.0.1 mit Profil BASIC, EN 16931 "
                    "oder EXTENDED verwenden.");
  }
  // Only the first character decides: "3.0" passes, "2.3" is reported. A missing version raises
  // nothing here, but a present and empty one does, since it does not start with 3.
  if (run.switches.xrechnung_rules && f.version && !f.version->starts_with('3')) {
    run.raise(kWarning, "BR-DE-21", kLayerXRechnung, kProfileBt,
              fill("Veraltete XRechnung-Version {}. Seit 01.02.2024 ist ausschließlich "
                   "XRechnung 3.0.x gültig.",
                   {value_excerpt(*f.version)}),
              "Rechnung mit XRechnung 3.0 (urn:…:xrechnung_3.0) neu erzeugen lassen.");
  }
  if (run.switches.zugferd10_syntax) {
    run.raise_fixed(kInfo, "ZF1", kLayerProfile, kProfileBt,
                    "ZUGFeRD 1.0 ist ein Vorgängerformat (2014) und nicht EN-16931-konform. Die "
                    "Anzeige erfolgt bestmöglich.");
  }
}

void check_mandatory_header_terms(RuleRun& run) { check_terms(run, kHeaderTerms); }

void check_party_addresses(RuleRun& run) {
  for (const PartyAddressRule& r : kPartyAddresses) {
    const Address& address = r.party(run.model).address;
    if (has_no_postal_fields(address))
      run.raise_fixed(kError, r.address_rule, kLayerMandatory, r.address_bt, r.address_message);
    // Not an else branch: an address without any field raises the address rule and the country
    // rule, whereas one with a city but no country raises only the latter.
    if (is_missing(address.country))
      run.raise_missing(r.country_rule, kLayerMandatory, r.country_bt, r.country_label);
  }
  if (is_missing(run.model.totals.line_total))
    run.raise_missing("BR-12", kLayerMandatory, "BT-106", "Summe der Positionen");
}

void check_mandatory_totals(RuleRun& run) { check_terms(run, kTotalTerms); }

void check_lines_present(RuleRun& run) {
  // Looks at the whole top-level list, so an invoice holding only lines with status INFORMATION
  // passes, although has_counted_lines is false for it.
  if (run.model.lines.empty())
    run.raise_fixed(kError, "BR-16", kLayerMandatory, "BG-25",
                    "Die Rechnung enthält keine Rechnungsposition.");
}

void check_dates(RuleRun& run) {
  const InvoiceModel& m = run.model;
  for (const DateTerm& d : kDates) {
    const OptText& text = d.field(m);
    // An absent date passes, since it has no format to judge; for BT-2 the absence is reported as
    // BR-03 instead.
    if (text && !parse_date(*text)) {
      run.raise(kError, "FORMAT-DATE", kLayerFormat, d.bt,
                fill("Ungültiges Datum „{}“ ({}).", {value_excerpt(*text), d.bt}),
                "Datumsangaben müssen gültige Kalenderdaten sein (UBL: JJJJ-MM-TT, CII: JJJJMMTT "
                "mit format=\"102\").");
    }
  }

  // The dates are compared by the calendar: the reader accepts one-digit months and days,
  // whose texts do not sort like the dates they name.
  const Period& period = m.invoicing_period;
  if (period.start && period.end) {
    // Compared as text, an end of 2024-10-1 would sort before a start of 2024-9-30 and wrongly
    // raise BR-29; as parsed dates the end is one day later.
    const auto start = parse_date(*period.start);
    const auto end = parse_date(*period.end);
    // A date that does not parse was already reported in the loop above and is not judged again.
    // Equal dates pass, so a period may last a single day.
    if (start && end && *end < *start)
      run.raise_fixed(kError, "BR-29", kLayerMandatory, "BT-74",
                      "Ende des Abrechnungszeitraums liegt vor dessen Beginn.");
  }

  // Both terms need only be present: a BT-7 that does not parse raises FORMAT-DATE above and still
  // counts for this conflict.
  if (m.tax_point_date && m.tax_point_code)
    run.raise_fixed(kError, "BR-CO-3", kLayerMandatory, "BT-7",
                    "Steuerdatum (BT-7) und Code für das Steuerdatum (BT-8) schließen sich "
                    "gegenseitig aus.");
}

}  // namespace fakturo::plausibility_detail
