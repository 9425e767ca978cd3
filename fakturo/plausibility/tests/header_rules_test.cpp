// Reader warnings, profile remarks, mandatory header terms and dates.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::clean_model;
using testing::describe;
using testing::finding;

// Every rule code these stages can raise.
const std::set<std::string> kHeaderRules = {
    "PARSE", "PROFIL", "BR-DE-21", "ZF1",   "BR-01",       "BR-02", "BR-03",  "BR-04",
    "BR-05", "BR-06",  "BR-07",    "BR-08", "BR-09",       "BR-10", "BR-11",  "BR-12",
    "BR-13", "BR-14",  "BR-15",    "BR-16", "FORMAT-DATE", "BR-29", "BR-CO-3"};

// Every FORMAT-DATE finding carries this same hint, whichever date is wrong.
constexpr const char* kDateHint =
    "Datumsangaben müssen gültige Kalenderdaten sein (UBL: JJJJ-MM-TT, CII: JJJJMMTT mit "
    "format=\"102\").";

// Builds the common wording from label and term: "Rechnungsnummer" with "BT-1" gives
// "Rechnungsnummer (BT-1) fehlt." BR-08, BR-10 and BR-16 are written out in the cases because
// their texts name no term in brackets.
Finding missing(const char* rule, const char* bt, const std::string& label) {
  return finding(Severity::error, rule, Layer::mandatory_terms, bt, label + " (" + bt + ") fehlt.");
}

// The text is quoted untrimmed, so a date of two blanks shows up as two blanks between the
// quotation marks.
Finding bad_date(const std::string& text, const char* bt) {
  return finding(Severity::error, "FORMAT-DATE", Layer::format, bt,
                 "Ungültiges Datum „" + text + "“ (" + bt + ").", kDateHint);
}

// Reported under the end date, BT-74, although both dates take part in the comparison.
const Finding kPeriodOrder = finding(Severity::error, "BR-29", Layer::mandatory_terms, "BT-74",
                                     "Ende des Abrechnungszeitraums liegt vor dessen Beginn.");

struct Case {
  const char* name;
  // Receives a clean invoice and may replace it entirely, as the case with nothing at all does.
  std::function<void(InvoiceModel&)> change;
  // Order matters: the rules must report in exactly this sequence. An empty list means that none
  // of the header codes was raised.
  std::vector<Finding> expected;
};

TEST(HeaderRulesTest, Table) {
  const Case cases[] = {
      {"clean invoice", [](InvoiceModel&) {}, {}},
      {"reader warnings in their order",
       [](InvoiceModel& m) {
         // Each reader warning becomes one PARSE finding with its text unchanged and without a
         // business term, since the reader supplies plain text.
         m.parse_warnings = {"Erste Warnung", "Zweite Warnung"};
       },
       {finding(Severity::warning, "PARSE", Layer::format, std::nullopt, "Erste Warnung"),
        finding(Severity::warning, "PARSE", Layer::format, std::nullopt, "Zweite Warnung")}},
      {"BASIC WL without lines and totals: no BR-12 or BR-16, but BR-13 to BR-15",
       [](InvoiceModel& m) {
         // The two reduced profiles tested here, BASIC WL and MINIMUM, get a PROFIL remark and are
         // spared some mandatory terms that their data cannot contain.
         m.format.standard = Standard::zugferd_facturx;
         m.format.profile = Profile::basic_wl;
         m.lines.clear();
         // Drops the sum of lines along with the other totals. The sum of lines is excused for
         // this profile, but net, gross and payable amounts are still demanded.
         m.totals = {};
       },
       {finding(Severity::warning, "PROFIL", Layer::profile, "BT-24",
                "ZUGFeRD-Profil BASIC WL: Dieses Profil enthält keine vollständigen "
                "Rechnungsdaten und erfüllt nicht die Anforderungen an eine E-Rechnung im "
                "B2B-Bereich (§ 14 UStG).",
                "Für den Rechnungsaustausch mindestens das Profil BASIC, EN 16931 oder "
                "EXTENDED bzw. XRechnung verwenden."),
        missing("BR-13", "BT-109", "Gesamtbetrag netto"),
        missing("BR-14", "BT-112", "Gesamtbetrag brutto"),
        missing("BR-15", "BT-115", "Zahlbetrag")}},
      {"MINIMUM without seller address: no BR-08/BR-09",
       [](InvoiceModel& m) {
         // Lines and totals stay in place, so the only thing left to excuse is the seller address.
         m.format.profile = Profile::minimum;
         // Under a full profile an empty seller address gives both BR-08 and BR-09; the
         // subdivision case further down shows the pair.
         m.seller.address = {};
       },
       {finding(Severity::warning, "PROFIL", Layer::profile, "BT-24",
                "ZUGFeRD-Profil MINIMUM: Dieses Profil enthält keine vollständigen "
                "Rechnungsdaten und erfüllt nicht die Anforderungen an eine E-Rechnung im "
                "B2B-Bereich (§ 14 UStG).",
                "Für den Rechnungsaustausch mindestens das Profil BASIC, EN 16931 oder "
                "EXTENDED bzw. XRechnung verwenden.")}},
      {"BASIC is no reduced profile",
       [](InvoiceModel& m) {
         // The counterpart to BASIC WL: no PROFIL remark, and missing lines are an error again.
         // BR-12 stays away because the totals are still there.
         m.format.profile = Profile::basic;
         m.lines.clear();
       },
       {finding(Severity::error, "BR-16", Layer::mandatory_terms, "BG-25",
                "Die Rechnung enthält keine Rechnungsposition.")}},
      {"ZUGFeRD 1.0 remarks, graded error",
       [](InvoiceModel& m) {
         // For this syntax a mandatory-term error is lowered to a warning and its message gets the
         // suffix " (ZUGFeRD 1.0)". The format remarks PROFIL and ZF1 come first and carry no
         // suffix.
         m.format.syntax = Syntax::zugferd1;
         m.format.standard = Standard::zugferd1;
         m.format.version = "1.0";
         m.format.profile = Profile::comfort;
         // Provides one ordinary error for the regrading to act on. In other formats the same gap
         // is BR-02 with severity error.
         m.number.reset();
       },
       {finding(Severity::warning, "PROFIL", Layer::profile, "BT-24",
                "ZUGFeRD 1.0: Dieses Format beruht nicht auf der EN 16931. Für dieses Profil "
                "wird keine vollständige EN-16931-Prüfung durchgeführt. Ein abschließendes "
                "Prüfurteil wird nicht erteilt.",
                "Hybride Rechnungen müssen mindestens ZUGFeRD 2.0.1 mit Profil BASIC, EN 16931 "
                "oder EXTENDED verwenden."),
        finding(Severity::info, "ZF1", Layer::profile, "BT-24",
                "ZUGFeRD 1.0 ist ein Vorgängerformat (2014) und nicht EN-16931-konform. Die "
                "Anzeige erfolgt bestmöglich."),
        finding(Severity::warning, "BR-02", Layer::mandatory_terms, "BT-1",
                "Rechnungsnummer (BT-1) fehlt. (ZUGFeRD 1.0)")}},
      {"outdated XRechnung version",
       [](InvoiceModel& m) {
         m.format.standard = Standard::xrechnung;
         // The version is inserted into the message as given. The cases put "2.3.1" on the
         // outdated side and "3.0.2" on the current one.
         m.format.version = "2.3.1";
       },
       {finding(Severity::warning, "BR-DE-21", Layer::xrechnung, "BT-24",
                "Veraltete XRechnung-Version 2.3.1. Seit 01.02.2024 ist ausschließlich "
                "XRechnung 3.0.x gültig.",
                "Rechnung mit XRechnung 3.0 (urn:…:xrechnung_3.0) neu erzeugen lassen.")}},
      {"empty XRechnung version counts as outdated",
       [](InvoiceModel& m) {
         m.format.standard = Standard::xrechnung;
         // An empty text is still a version that was given, and it is not a 3.0 one. The message
         // then has nothing between "Version" and the full stop.
         m.format.version = "";
       },
       {finding(Severity::warning, "BR-DE-21", Layer::xrechnung, "BT-24",
                "Veraltete XRechnung-Version . Seit 01.02.2024 ist ausschließlich "
                "XRechnung 3.0.x gültig.",
                "Rechnung mit XRechnung 3.0 (urn:…:xrechnung_3.0) neu erzeugen lassen.")}},
      {"current XRechnung version",
       [](InvoiceModel& m) {
         m.format.standard = Standard::xrechnung;
         m.format.version = "3.0.2";
       },
       {}},
      {"XRechnung without version",
       [](InvoiceModel& m) {
         m.format.standard = Standard::xrechnung;
         // No version at all is different from an empty one: there is nothing to judge, so
         // BR-DE-21 stays silent.
         m.format.version.reset();
       },
       {}},
      {"version 2 outside XRechnung", [](InvoiceModel& m) { m.format.version = "2.1"; }, {}},
      {"nothing at all: every mandatory term in rule order",
       [](InvoiceModel& m) { m = InvoiceModel{}; },
       {missing("BR-01", "BT-24", "Spezifikationskennung"),
        missing("BR-02", "BT-1", "Rechnungsnummer"), missing("BR-03", "BT-2", "Rechnungsdatum"),
        missing("BR-04", "BT-3", "Rechnungsart"), missing("BR-05", "BT-5", "Rechnungswährung"),
        missing("BR-06", "BT-27", "Name des Verkäufers"),
        missing("BR-07", "BT-44", "Name des Käufers"),
        finding(Severity::error, "BR-08", Layer::mandatory_terms, "BG-5",
                "Postanschrift des Verkäufers fehlt."),
        missing("BR-09", "BT-40", "Ländercode des Verkäufers"),
        finding(Severity::error, "BR-10", Layer::mandatory_terms, "BG-8",
                "Postanschrift des Käufers fehlt."),
        missing("BR-11", "BT-55", "Ländercode des Käufers"),
        missing("BR-12", "BT-106", "Summe der Positionen"),
        missing("BR-13", "BT-109", "Gesamtbetrag netto"),
        missing("BR-14", "BT-112", "Gesamtbetrag brutto"), missing("BR-15", "BT-115", "Zahlbetrag"),
        finding(Severity::error, "BR-16", Layer::mandatory_terms, "BG-25",
                "Die Rechnung enthält keine Rechnungsposition.")}},
      {"blank texts count as missing",
       [](InvoiceModel& m) {
         // A field that is set but holds nothing except white space is treated like an absent one.
         m.number = "  ";
         // U+00A0 is a no-break space, two bytes in UTF-8. A test that knew just ASCII white space
         // would take this name for a real one.
         m.seller.name = "\t\u00A0";
         m.totals.payable = "";
       },
       {missing("BR-02", "BT-1", "Rechnungsnummer"),
        missing("BR-06", "BT-27", "Name des Verkäufers"),
        missing("BR-15", "BT-115", "Zahlbetrag")}},
      {"seller address with only a subdivision",
       [](InvoiceModel& m) {
         m.seller.address = {};
         // A subdivision alone does not make a postal address, so the result is the same as for an
         // empty one: BR-08 for the address and BR-09 for the country.
         m.seller.address.subdivision = "Bayern";
       },
       {finding(Severity::error, "BR-08", Layer::mandatory_terms, "BG-5",
                "Postanschrift des Verkäufers fehlt."),
        missing("BR-09", "BT-40", "Ländercode des Verkäufers")}},
      {"buyer address with a city but no country",
       [](InvoiceModel& m) { m.buyer.address.country.reset(); },
       {missing("BR-11", "BT-55", "Ländercode des Käufers")}},
      {"blank buyer country is missing, but the address is present",
       [](InvoiceModel& m) {
         m.buyer.address = {};
         // Two different tests meet here. The blank country is missing as a term (BR-11), but
         // because the field is set, the address counts as present and BR-10 does not follow.
         m.buyer.address.country = " ";
       },
       {missing("BR-11", "BT-55", "Ländercode des Käufers")}},
      {"invalid issue date",
       [](InvoiceModel& m) { m.issue_date = "2024-02-30"; },
       {bad_date("2024-02-30", "BT-2")}},
      {"every header date invalid, in the order of the dates",
       [](InvoiceModel& m) {
         // Each text below breaks the format or the calendar in its own way. This one is the CII
         // spelling without hyphens, which the model does not accept. The findings follow the
         // order of the checks, with BT-9 ahead of BT-7, rather than the term numbers.
         m.issue_date = "20240315";
         // April has 30 days.
         m.payment.due_date = "2024-04-31";
         // A valid date followed by a time-zone mark is rejected; the whole text has to be the
         // date.
         m.tax_point_date = "2024-03-15Z";
         m.delivery.date = "morgen";
         // 2023 is no leap year, so 29 February does not exist.
         m.invoicing_period.start = "2023-02-29";
         // There is no month 13. With both ends of the period unreadable, BR-29 has nothing to
         // compare and must not appear.
         m.invoicing_period.end = "2024-13-01";
       },
       {bad_date("20240315", "BT-2"), bad_date("2024-04-31", "BT-9"),
        bad_date("2024-03-15Z", "BT-7"), bad_date("morgen", "BT-72"),
        bad_date("2023-02-29", "BT-73"), bad_date("2024-13-01", "BT-74")}},
      {"period ends before it begins",
       [](InvoiceModel& m) {
         // Both dates are valid, so BR-29 is the only complaint.
         m.invoicing_period.start = "2024-03-01";
         m.invoicing_period.end = "2024-02-01";
       },
       {kPeriodOrder}},
      {"period of one day",
       [](InvoiceModel& m) { m.invoicing_period.end = m.invoicing_period.start; },
       {}},
      {"period with an invalid start: only the date format",
       [](InvoiceModel& m) {
         // As plain text this start sorts after the end, so comparing strings would add BR-29. The
         // order is checked only when both dates can be read.
         m.invoicing_period.start = "2024-02-30";
         m.invoicing_period.end = "2024-02-01";
       },
       {bad_date("2024-02-30", "BT-73")}},
      // The texts sort against the calendar here; the dates decide.
      {"one-digit month before a two-digit month",
       [](InvoiceModel& m) {
         // As text, "9" sorts after "1", which would put September behind October. The case also
         // fixes that months and days of one digit are valid dates.
         m.invoicing_period.start = "2024-9-1";
         m.invoicing_period.end = "2024-10-01";
       },
       {}},
      {"two-digit month before a one-digit month",
       [](InvoiceModel& m) {
         // The reverse trap: as text the start comes first, but October lies after September, so
         // BR-29 is due.
         m.invoicing_period.start = "2024-10-01";
         m.invoicing_period.end = "2024-9-1";
       },
       {kPeriodOrder}},
      {"period with only an end", [](InvoiceModel& m) { m.invoicing_period.start.reset(); }, {}},
      {"tax point date and code",
       [](InvoiceModel& m) {
         // Each of the two is fine by itself; BR-CO-3 objects to the combination.
         m.tax_point_date = "2024-03-10";
         m.tax_point_code = "3";
       },
       {finding(Severity::error, "BR-CO-3", Layer::mandatory_terms, "BT-7",
                "Steuerdatum (BT-7) und Code für das Steuerdatum (BT-8) schließen sich "
                "gegenseitig aus.")}},
      {"blank tax point date with a code",
       [](InvoiceModel& m) {
         // Blank is not the same as absent here. The text is checked as a date and fails, and it
         // also counts as given for the clash with the code. Mandatory terms treat blanks the
         // other way, as missing.
         m.tax_point_date = "  ";
         m.tax_point_code = "3";
       },
       {bad_date("  ", "BT-7"),
        finding(Severity::error, "BR-CO-3", Layer::mandatory_terms, "BT-7",
                "Steuerdatum (BT-7) und Code für das Steuerdatum (BT-8) schließen sich "
                "gegenseitig aus.")}},
  };
  for (const Case& c : cases) {
    // Every case starts from its own valid invoice, so its findings stem from its change alone.
    InvoiceModel m = clean_model();
    c.change(m);
    // Findings from other rule groups are dropped. A new header rule must be entered in the set,
    // or these cases cannot see it.
    const auto got = testing::with_rules(testing::run_rules(m), kHeaderRules);
    // On a mismatch both lists are printed under the case name, since the table shares this one
    // assertion.
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

}  // namespace
}  // namespace fakturo
