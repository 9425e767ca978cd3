// The VAT breakdown against lines, allowances and charges, the category rules and the parties'
// tax identifiers.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::describe;
using testing::finding;

// The table test passes the result of run_rules through this set before comparing, so a rule that
// a case expects has to be listed here, or that case fails. Ids are used rather than a layer
// because BR-CO-26 is raised in Layer::mandatory_terms, while the others are expected in
// Layer::vat.
const std::set<std::string> kVatRules = {
    "BR-CO-18",  "BR-45",    "BR-46",    "BR-47",    "BR-48",    "BR-DE-14", "BR-CO-17",
    "BR-CO-VAT", "BR-S-08",  "BR-?-08",  "BR-E-09",  "BR-O-10",  "BR-AE-10", "BR-IC-10",
    "BR-S-02",   "BR-AE-02", "BR-IC-02", "BR-IC-11", "BR-CO-26", "BR-CO-9"};

// A null category or rate leaves the term unset, which the rules treat differently from a written
// value. The id and the net amount are assigned unconditionally and must not be null.
InvoiceLine vat_line(const char* id, const char* net, const char* category, const char* rate) {
  InvoiceLine l;
  l.id = id;
  l.net_amount = net;
  if (category) l.vat_category = category;
  if (rate) l.vat_rate = rate;
  return l;
}

// Lines of 100 and 50 and a document allowance of 10, all S 19 %, against the breakdown
// S 19.00 with base 140.00 and tax 26.60.
InvoiceModel vat_model() {
  // The cases depend on what this model leaves out as well as on what it sets. The reverse charge
  // case, for example, expects the buyer's VAT id to be missing without removing it first.
  InvoiceModel m = testing::clean_model();
  m.lines = {vat_line("1", "100", "S", "19"), vat_line("2", "50", "S", "19")};
  AllowanceCharge allowance;
  allowance.amount = "10";
  allowance.reason = "Rabatt";
  allowance.vat_category = "S";
  allowance.vat_rate = "19";
  m.allowances_charges = {allowance};
  // Taxable base, tax, category and rate come first, then the exemption reason and code. The base
  // is 100 + 50 - 10 = 140, and 19 % of it is 26.60. The rate is written "19.00" here but "19" on
  // the lines, so even the unchanged model only passes if rates are compared by value.
  m.vat = {VatBreakdown{"140.00", "26.60", "S", "19.00", {}, {}}};
  return m;
}

// One category for every line and allowance, with the matching breakdown entry.
void use_category(InvoiceModel& m, const char* category, const char* rate, const char* tax) {
  for (InvoiceLine& l : m.lines) {
    l.vat_category = category ? std::optional<std::string>(category) : std::nullopt;
    l.vat_rate = rate ? std::optional<std::string>(rate) : std::nullopt;
  }
  m.allowances_charges[0].vat_category = m.lines[0].vat_category;
  m.allowances_charges[0].vat_rate = m.lines[0].vat_rate;
  m.vat[0].category = m.lines[0].vat_category;
  m.vat[0].rate = m.lines[0].vat_rate;
  // The tax is not derived from the rate, so a caller can pass one that contradicts it, as the
  // exempt case with 0.01 does.
  m.vat[0].tax = tax;
}

// Fixes severity and layer for the common case. Findings with a hint, a warning or another layer
// are built with finding directly.
Finding vat_error(const char* rule, const char* bt, const std::string& message) {
  return finding(Severity::error, rule, Layer::vat, bt, message);
}

const char* kExemptionHint =
    "z. B. „Steuerschuldnerschaft des Leistungsempfängers“ oder Code VATEX-EU-AE";

// Each change edits a fresh vat_model, so a case states only its difference from a model that
// raises none of the listed rules.
struct Case {
  const char* name;
  std::function<void(InvoiceModel&)> change;
  std::vector<Finding> expected;
};

// The findings are compared as vectors, so each case fixes their order as well as their content.
// Reordering the rules breaks cases that expect several findings, even when the same findings are
// raised.
TEST(VatRulesTest, Table) {
  const Case cases[] = {
      {"breakdown matching lines and allowance", [](InvoiceModel&) {}, {}},
      {"tax one cent off passes", [](InvoiceModel& m) { m.vat[0].tax = "26.61"; }, {}},
      {"tax two cents off",
       [](InvoiceModel& m) { m.vat[0].tax = "26.62"; },
       {vat_error("BR-CO-17", "BT-117",
                  "USt-Kategorie S 19%: Steuerbetrag 26.62 ≠ Bemessungsgrundlage × Satz = "
                  "26.60.")}},
      {"base differing from its group",
       [](InvoiceModel& m) { m.vat[0].taxable = "150.00"; },
       {vat_error("BR-CO-17", "BT-117",
                  "USt-Kategorie S 19%: Steuerbetrag 26.60 ≠ Bemessungsgrundlage × Satz = "
                  "28.50."),
        vat_error("BR-S-08", "BT-116",
                  "USt-Kategorie S 19%: Bemessungsgrundlage 150.00 ≠ Summe der "
                  "Positionen/Zu-/Abschläge dieser Kategorie = 140.00.")}},
      {"charge adds to its group",
       [](InvoiceModel& m) {
         // Turning the allowance into a charge reverses its sign: 100 + 50 + 10 = 160, and 19 % of
         // that is 30.40. Base and tax have to move together, or BR-CO-17 would be raised too.
         m.allowances_charges[0].is_charge = true;
         m.vat[0].taxable = "160";
         m.vat[0].tax = "30.40";
       },
       {}},
      {"entry of another rate than the lines",
       [](InvoiceModel& m) {
         // The tax is adjusted to 7 % of 140 = 9.80 to keep BR-CO-17 silent. What remains is the
         // mismatch seen from both sides: a warning for the entry without lines, then an error for
         // the group without entry.
         m.vat[0].rate = "7";
         m.vat[0].tax = "9.80";
       },
       {finding(Severity::warning, "BR-CO-VAT", Layer::vat, "BT-118",
                "USt-Aufschlüsselung S 7% hat keine passenden Positionen."),
        vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie S 19% gibt es Positionen, aber keine "
                  "USt-Aufschlüsselung.")}},
      {"groups without entry in key order",
       [](InvoiceModel& m) {
         // The lines are added in the order Z, AE, S, but the findings are expected as AE, S, Z,
         // so they follow the group key and not the document. The rate "7.0" appears as 7 % in the
         // message.
         m.lines.push_back(vat_line("3", "5", "Z", "0"));
         m.lines.push_back(vat_line("4", "5", "AE", "0"));
         m.lines.push_back(vat_line("5", "5", "S", "7.0"));
       },
       {vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie AE 0% gibt es Positionen, aber keine USt-Aufschlüsselung."),
        vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie S 7% gibt es Positionen, aber keine USt-Aufschlüsselung."),
        vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie Z 0% gibt es Positionen, aber keine USt-Aufschlüsselung.")}},
      {"a line of another rate between lines of one group",
       [](InvoiceModel& m) { m.lines.insert(m.lines.begin() + 1, vat_line("1a", "20", "S", "7")); },
       {vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie S 7% gibt es Positionen, aber keine USt-Aufschlüsselung.")}},
      {"a line of another category between lines of one rate",
       [](InvoiceModel& m) {
         // The rate equals that of its neighbours, so only a key of category and rate together
         // keeps this line apart. The S 19 % lines on either side must still add up to one group
         // of 150 - 10 = 140.
         m.lines.insert(m.lines.begin() + 1, vat_line("1a", "20", "Z", "19"));
       },
       {vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie Z 19% gibt es Positionen, aber keine USt-Aufschlüsselung.")}},
      {"rate texts of one value between lines of another group",
       [](InvoiceModel& m) {
         // The two groups alternate, and each writes its rate in two ways. S 19 % gives 100 + 50 -
         // 10 = 140 and S 7 % gives 5 + 5 = 10 with a tax of 0.70, so grouping by rate text or by
         // adjacent lines would raise findings here.
         m.lines = {vat_line("1", "100", "S", "19"), vat_line("1a", "5", "S", "7"),
                    vat_line("2", "50", "S", "19.00"), vat_line("1b", "5", "S", "7.0")};
         m.vat.push_back(VatBreakdown{"10.00", "0.70", "S", "7", {}, {}});
       },
       {}},
      {"only information lines leave the entries unmatched",
       [](InvoiceModel& m) {
         // With no counted line left, the entry is compared with nothing, although the allowance
         // of 10 still stands. The next case keeps one counted line, which brings the comparison
         // back: 100 - 10 = 90 against 140.00.
         for (InvoiceLine& l : m.lines) l.status_reason = "INFORMATION";
       },
       {}},
      {"one counted line among information lines matches the entries",
       [](InvoiceModel& m) { m.lines[1].status_reason = "INFORMATION"; },
       {vat_error("BR-S-08", "BT-116",
                  "USt-Kategorie S 19%: Bemessungsgrundlage 140.00 ≠ Summe der "
                  "Positionen/Zu-/Abschläge dieser Kategorie = 90.00.")}},
      {"information lines and sub-lines count in no group",
       [](InvoiceModel& m) {
         // The sub-line would open a group S 7 % and the line of 999 a group Z 0 %, both without
         // an entry. Neither may be reported, and the parent line still counts with its own 100.
         m.lines[0].sub_lines = {vat_line("1.1", "100", "S", "7")};
         m.lines.push_back(vat_line("3", "999", "Z", "0"));
         m.lines.back().status_reason = "INFORMATION";
       },
       {}},
      {"category O needs no rate, but an exemption reason",
       [](InvoiceModel& m) { use_category(m, "O", nullptr, "0"); },
       {finding(Severity::error, "BR-O-10", Layer::vat, "BT-120",
                "USt-Kategorie O: Befreiungsgrund (BT-120 oder BT-121) fehlt.", kExemptionHint)}},
      {"exempt entry with zero tax and a reason code",
       [](InvoiceModel& m) {
         use_category(m, "E", "0", "0.00");
         m.vat[0].exemption_code = "VATEX-EU-132";
       },
       {}},
      {"exempt entry with tax",
       [](InvoiceModel& m) {
         // The expected tax is 140 × 0 = 0, so 0.01 lies within the one cent that BR-CO-17
         // tolerates. BR-E-09 has no such tolerance and is the only rule expected.
         use_category(m, "E", "0", "0.01");
         m.vat[0].exemption_reason = "Steuerbefreit";
       },
       {vat_error("BR-E-09", "BT-117",
                  "Für USt-Kategorie E muss der Steuerbetrag 0 sein (ist 0.01).")}},
      {"reverse charge without reason and identifiers",
       [](InvoiceModel& m) {
         use_category(m, "AE", "0", "0");
         // The tax registration number does not replace the VAT id for reverse charge, so BT-31 is
         // still reported. The identifier in ids is there to keep BR-CO-26 from being raised as
         // well.
         m.seller.vat_id.reset();
         m.seller.tax_reg_id = "12/345/67890";
         m.seller.ids = {Identifier{"4000001123452", "0088"}};
       },
       {finding(Severity::error, "BR-AE-10", Layer::vat, "BT-120",
                "USt-Kategorie AE: Befreiungsgrund (BT-120 oder BT-121) fehlt.", kExemptionHint),
        vat_error("BR-AE-02", "BT-31", "Reverse Charge (AE): USt-IdNr. des Verkäufers fehlt."),
        vat_error("BR-AE-02", "BT-48", "Reverse Charge (AE): USt-IdNr. des Käufers fehlt.")}},
      {"reverse charge: tax representative and buyer's legal id suffice",
       [](InvoiceModel& m) {
         use_category(m, "AE", "0", "0");
         m.vat[0].exemption_reason = "Steuerschuldnerschaft des Leistungsempfängers";
         m.seller.vat_id.reset();
         m.seller.tax_reg_id = "12/345/67890";
         m.seller.ids = {Identifier{"4000001123452", "0088"}};
         // An empty party is enough here: for AE the presence of a representative counts, not its
         // VAT id. On the buyer's side the legal id takes the place of the missing VAT id.
         m.tax_representative = Party{};
         m.buyer.legal_id = Identifier{"HRB 1234", {}};
       },
       {}},
      // K is the intra-community supply; its published rules are named BR-IC-*.
      {"intra-community supply without identifiers, date and reason",
       [](InvoiceModel& m) {
         use_category(m, "K", "0", "0");
         // Either a delivery date or an invoicing period satisfies BR-IC-11, so the period has to
         // go for the finding to appear.
         m.invoicing_period = {};
       },
       {finding(Severity::error, "BR-IC-10", Layer::vat, "BT-120",
                "USt-Kategorie K: Befreiungsgrund (BT-120 oder BT-121) fehlt.", kExemptionHint),
        vat_error("BR-IC-02", "BT-48",
                  "Innergemeinschaftliche Lieferung (K): USt-IdNr. des Käufers fehlt."),
        vat_error("BR-IC-11", "BT-72",
                  "Innergemeinschaftliche Lieferung (K): Lieferdatum oder Abrechnungszeitraum "
                  "fehlt.")}},
      {"entry without category and rate against its group",
       [](InvoiceModel& m) {
         // Lines and entry both lack category and rate, so they still meet in one group: an empty
         // category at 0 %. The empty category leaves two spaces in the message and becomes "?" in
         // the rule id. The sum of 140.00 is then compared with 99.00.
         use_category(m, nullptr, nullptr, "0");
         m.vat[0].taxable = "99.00";
       },
       {vat_error("BR-47", "BT-118", "USt-Aufschlüsselung ohne Kategorie."),
        vat_error("BR-48", "BT-119", "USt-Aufschlüsselung : Steuersatz fehlt."),
        vat_error("BR-?-08", "BT-116",
                  "USt-Kategorie  0%: Bemessungsgrundlage 99.00 ≠ Summe der "
                  "Positionen/Zu-/Abschläge dieser Kategorie = 140.00.")}},
      {"XRechnung names the missing rate BR-DE-14",
       [](InvoiceModel& m) {
         m.format.standard = Standard::xrechnung;
         m.vat[0].rate.reset();
         m.vat[0].tax = "0";
         // Lines and allowance lose their rate as well, so that they stay in the group of the
         // entry. With the missing rate counted as 0 and a tax of 0, BR-DE-14 is the only finding,
         // in place of BR-48.
         for (InvoiceLine& l : m.lines) l.vat_rate.reset();
         m.allowances_charges[0].vat_rate.reset();
       },
       {vat_error("BR-DE-14", "BT-119", "USt-Aufschlüsselung S: Steuersatz fehlt.")}},
      {"base and tax missing",
       [](InvoiceModel& m) {
         // A missing amount is reported once as missing; the comparisons that would need it,
         // BR-CO-17 and BR-S-08, are skipped.
         m.vat[0].taxable.reset();
         m.vat[0].tax.reset();
       },
       {vat_error("BR-45", "BT-116", "USt-Aufschlüsselung S: Bemessungsgrundlage fehlt."),
        vat_error("BR-46", "BT-117", "USt-Aufschlüsselung S: Steuerbetrag fehlt.")}},
      {"no breakdown",
       [](InvoiceModel& m) { m.vat.clear(); },
       {vat_error("BR-CO-18", "BG-23", "Die Rechnung enthält keine Umsatzsteueraufschlüsselung."),
        vat_error("BR-CO-VAT", "BG-23",
                  "Für USt-Kategorie S 19% gibt es Positionen, aber keine "
                  "USt-Aufschlüsselung.")}},
      {"reduced profile: no breakdown needed and no group sums",
       [](InvoiceModel& m) {
         m.format.profile = Profile::basic_wl;
         // The entry agrees with itself, as 19 % of 150.00 is 28.50, but not with the lines, which
         // give 140. The Z line added below has no entry either. In this profile neither raises a
         // finding.
         m.vat = {VatBreakdown{"150.00", "28.50", "S", "19", {}, {}}};
         m.lines.push_back(vat_line("3", "5", "Z", "0"));
       },
       {}},
      {"standard rate: the tax representative's VAT id stands in",
       [](InvoiceModel& m) {
         m.seller.vat_id.reset();
         // Keeps BR-CO-26 silent once the VAT id is gone, so that the case depends on the
         // representative alone. The next case drops the representative and gets BR-S-02.
         m.seller.ids = {Identifier{"4000001123452", "0088"}};
         m.tax_representative = Party{};
         m.tax_representative->vat_id = "DE999999999";
       },
       {}},
      {"standard rate without any seller tax identifier",
       [](InvoiceModel& m) {
         m.seller.vat_id.reset();
         m.seller.ids = {Identifier{"4000001123452", "0088"}};
       },
       {vat_error("BR-S-02", "BT-31",
                  "Bei Normalsatz (S) ist die USt-IdNr. oder Steuernummer des Verkäufers "
                  "erforderlich.")}},
      {"seller without any identifier",
       [](InvoiceModel& m) {
         m.seller.vat_id.reset();
         // The tax registration number satisfies BR-S-02 for the standard rate but is no
         // identifier in the sense of BR-CO-26, which is therefore raised alone.
         m.seller.tax_reg_id = "12/345/67890";
       },
       {finding(Severity::error, "BR-CO-26", Layer::mandatory_terms, "BT-29",
                "Weder Verkäuferkennung (BT-29), Registernummer (BT-30) noch USt-IdNr. (BT-31) "
                "angegeben.",
                "Mindestens eine Kennung des Verkäufers angeben.")}},
      {"VAT identifiers without country prefix",
       [](InvoiceModel& m) {
         // The prefix must be two capital letters: "de" fails by its case, and "1E" by the digit
         // in first place.
         m.seller.vat_id = "de123456789";
         m.buyer.vat_id = "1E23456789";
       },
       {vat_error("BR-CO-9", "BT-31",
                  "USt-IdNr. „de123456789“ beginnt nicht mit einem Länderpräfix (z. B. DE)."),
        vat_error("BR-CO-9", "BT-48",
                  "USt-IdNr. „1E23456789“ beginnt nicht mit einem Länderpräfix (z. B. DE).")}},
      {"one-letter VAT identifier",
       [](InvoiceModel& m) { m.buyer.vat_id = "D"; },
       {vat_error("BR-CO-9", "BT-48",
                  "USt-IdNr. „D“ beginnt nicht mit einem Länderpräfix (z. B. DE).")}},
  };
  for (const Case& c : cases) {
    InvoiceModel m = vat_model();
    c.change(m);
    const auto got = testing::with_rules(testing::run_rules(m), kVatRules);
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every failing case,
    // identified by its name.
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

// A base too large for the tax calculation is not turned into a finding: the exception leaves
// run_rules, and the caller gets no findings at all.
TEST(VatRulesTest, TaxOfAHugeBaseEndsTheRun) {
  InvoiceModel m = vat_model();
  m.vat[0].taxable = "79228162514264337593543950335";
  EXPECT_THROW((void)testing::run_rules(m), PlausibilityFailure);
}

}  // namespace
}  // namespace fakturo
