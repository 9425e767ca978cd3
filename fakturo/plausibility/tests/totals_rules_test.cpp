// Document-level allowances and charges and the arithmetic of the document totals.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::clean_model;
using testing::describe;
using testing::finding;

// Findings of other rules are filtered out before the comparison, so a case may leave, say, the
// line details incomplete. A new totals rule must be added here, or its findings go unnoticed in
// the table.
const std::set<std::string> kTotalsRules = {
    "BR-31",    "BR-32",    "BR-33",    "BR-36",    "BR-37",    "BR-38",    "BR-CO-10",
    "BR-CO-11", "BR-CO-12", "BR-CO-13", "BR-CO-14", "BR-CO-15", "BR-CO-16", "BR-CO-25"};

// Amounts stay text as in the invoice, so a case controls the exact digits. Only the id and the
// net amount are filled, enough for the sums.
InvoiceLine net_line(const char* id, const char* net) {
  InvoiceLine l;
  l.id = id;
  l.net_amount = net;
  return l;
}

// Complete apart from the choice of amount: reason and VAT category are set so that BR-31 to BR-38
// stay silent and a case sees the arithmetic alone.
AllowanceCharge document_entry(bool charge, const char* amount) {
  AllowanceCharge ac;
  ac.is_charge = charge;
  ac.amount = amount;
  ac.reason = charge ? "Fracht" : "Rabatt";
  ac.vat_category = "S";
  ac.vat_rate = "19";
  return ac;
}

// Lines whose net amounts are given; BT-106 and BT-109 stated as `total`, no gross and payable
// amounts to follow from them.
void set_lines(InvoiceModel& m, std::initializer_list<const char*> nets, const char* total) {
  m.lines.clear();
  int n = 0;
  for (const char* net : nets) m.lines.push_back(net_line(std::to_string(++n).c_str(), net));
  // Equal values for BT-106 and BT-109 satisfy BR-CO-13 as long as there are no allowances or
  // charges.
  m.totals.line_total = total;
  m.totals.tax_exclusive = total;
  // The old gross of 23.80 would contradict a net of 100.00 plus 3.80 VAT and add a BR-CO-15
  // finding to every line case.
  m.totals.tax_inclusive.reset();
  m.totals.payable.reset();
}

// `stated` is quoted as it stands in the invoice, while `lines` is the computed sum with two
// decimals.
Finding line_sum(const std::string& stated, const std::string& lines) {
  return finding(
      Severity::error, "BR-CO-10", Layer::arithmetic, "BT-106",
      "Summe der Positionen netto (BT-106) = " + stated + " – die Positionen ergeben jedoch " +
          lines + ".",
      "Die Summe muss exakt der Summe aller Positionsnettobeträge (BT-131) entsprechen.");
}

// Shared by two cases, because a sum that cannot be read is reported like a missing one.
const Finding kAllowancesWithoutSum =
    finding(Severity::error, "BR-CO-11", Layer::arithmetic, "BT-107",
            "Abschläge vorhanden, aber Summe der Abschläge (BT-107) fehlt.");

const Finding kNoDueDate = finding(Severity::error, "BR-CO-25", Layer::mandatory_terms, "BT-9",
                                   "Positiver Zahlbetrag, aber weder Fälligkeitsdatum (BT-9) noch "
                                   "Zahlungsbedingungen (BT-20) angegeben.");

// `expected` lists the findings in the order the run raises them; an empty list means that no rule
// of `kTotalsRules` fires.
struct Case {
  const char* name;
  std::function<void(InvoiceModel&)> change;
  std::vector<Finding> expected;
};

// The cases start from the clean model with net 20.00, VAT 3.80, and gross and payable 23.80.
// Whoever changes one amount must also move those computed from it or expect their findings.
TEST(TotalsRulesTest, Table) {
  const Case cases[] = {
      {"clean invoice", [](InvoiceModel&) {}, {}},
      {"lines of 60 and 40",
       [](InvoiceModel& m) {
         set_lines(m, {"60", "40"}, "100.00");
       },
       {}},
      {"lines of 33.333 and 66.666 round to the stated 100.00",
       [](InvoiceModel& m) {
         // The sum is 99.999, which rounds to 100.00.
         set_lines(m, {"33.333", "66.666"}, "100.00");
       },
       {}},
      {"lines of 33.33 and 66.66 against 100.00",
       [](InvoiceModel& m) {
         // The sum is 99.99; a single cent of difference is already an error.
         set_lines(m, {"33.33", "66.66"}, "100.00");
       },
       {line_sum("100.00", "99.99")}},
      {"stated sum quoted as read",
       [](InvoiceModel& m) {
         // The stated "21" appears in the message without added decimals, whereas the computed sum
         // is written as 20.00.
         set_lines(m, {"10", "10"}, "21");
       },
       {line_sum("21", "20.00")}},
      {"group line without amount: the sub-lines carry the sum",
       [](InvoiceModel& m) {
         set_lines(m, {"0"}, "100.00");
         // The "0" given above is only there to create the line; without its own amount the
         // sub-lines count instead, 60 + 40 = 100.
         m.lines[0].net_amount.reset();
         m.lines[0].sub_lines = {net_line("1.1", "60"), net_line("1.2", "40")};
       },
       {}},
      {"information and group lines count in neither sum",
       [](InvoiceModel& m) {
         set_lines(m, {"20", "5"}, "25.00");
         // Only the first line of 20 remains. If the information line counted, the sum would be
         // the stated 25.00 and the finding would vanish.
         m.lines[1].status_reason = "INFORMATION";
         m.lines[0].sub_lines = {net_line("1.1", "15")};
         m.lines[0].sub_lines[0].status_reason = "GROUP";
       },
       {line_sum("25.00", "20.00")}},
      {"two allowances of 2.50 and their sum 5",
       [](InvoiceModel& m) {
         m.allowances_charges = {document_entry(false, "2.50"), document_entry(false, "2.50")};
         // "5" matches 2.50 + 2.50 = 5.00 because values are compared, not text. The rest follows:
         // 20.00 − 5 = 15.00, plus 3.80 VAT = 18.80.
         m.totals.allowance_total = "5";
         m.totals.tax_exclusive = "15.00";
         m.totals.tax_inclusive = "18.80";
         m.totals.payable = "18.80";
       },
       {}},
      {"allowances without their sum",
       [](InvoiceModel& m) { m.allowances_charges = {document_entry(false, "2.50")}; },
       {kAllowancesWithoutSum}},
      {"allowances with an unreadable sum",
       [](InvoiceModel& m) {
         m.allowances_charges = {document_entry(false, "2.50")};
         // The decimal comma makes the amount unreadable.
         m.totals.allowance_total = "2,50";
       },
       {kAllowancesWithoutSum}},
      {"allowances that cancel out need no sum",
       [](InvoiceModel& m) {
         // 5 and −5 add up to zero, and a missing BT-107 is reported only when the entries give
         // another sum.
         m.allowances_charges = {document_entry(false, "5"), document_entry(false, "-5")};
       },
       {}},
      {"allowance sum differing",
       [](InvoiceModel& m) {
         m.allowances_charges = {document_entry(false, "5")};
         m.totals.allowance_total = "4.00";
         // The net follows the stated sum, 20.00 − 4.00, so BR-CO-13 stays silent. The gross is
         // left at 23.80 and no longer fits 16.00 + 3.80 = 19.80.
         m.totals.tax_exclusive = "16.00";
       },
       {finding(Severity::error, "BR-CO-11", Layer::arithmetic, "BT-107",
                "Summe der Abschläge (BT-107) = 4.00 – die einzelnen Abschläge ergeben 5.00."),
        finding(Severity::error, "BR-CO-15", Layer::arithmetic, "BT-112",
                "Gesamtbetrag brutto (BT-112) = 23.80 – erwartet BT-109 + BT-110 = 19.80.")}},
      {"charges: without sum, then with a differing sum",
       [](InvoiceModel& m) {
         m.allowances_charges = {document_entry(true, "1.255")};
         // The net includes the charge, but without BT-108 the rule counts charges as zero and
         // expects 20.00. The gross check starts from the stated net: 21.26 + 3.80 = 25.06.
         m.totals.tax_exclusive = "21.26";
       },
       {finding(Severity::error, "BR-CO-12", Layer::arithmetic, "BT-108",
                "Zuschläge vorhanden, aber Summe der Zuschläge (BT-108) fehlt."),
        finding(Severity::error, "BR-CO-13", Layer::arithmetic, "BT-109",
                "Gesamtbetrag netto (BT-109) = 21.26 – erwartet BT-106 − BT-107 + BT-108 = 20.00."),
        finding(Severity::error, "BR-CO-15", Layer::arithmetic, "BT-112",
                "Gesamtbetrag brutto (BT-112) = 23.80 – erwartet BT-109 + BT-110 = 25.06.")}},
      {"charge sum rounded to the cent on both sides",
       [](InvoiceModel& m) {
         m.allowances_charges = {document_entry(true, "1.255")};
         m.totals.charge_total = "1.26";
         // Here the net is unrounded: 21.255 rounds to 21.26, which equals 20.00 + 1.26. The gross
         // 21.255 + 3.80 = 25.055 likewise meets the payable amount at 25.06.
         m.totals.tax_exclusive = "21.255";
         m.totals.tax_inclusive = "25.055";
         m.totals.payable = "25.06";
       },
       {}},
      {"net total rounds to the expected cent",
       [](InvoiceModel& m) { m.totals.tax_exclusive = "20.004"; },
       {}},
      {"net total a half cent off",
       [](InvoiceModel& m) { m.totals.tax_exclusive = "20.005"; },
       {finding(Severity::error, "BR-CO-13", Layer::arithmetic, "BT-109",
                "Gesamtbetrag netto (BT-109) = 20.005 – erwartet BT-106 − BT-107 + BT-108 = "
                "20.00."),
        finding(Severity::error, "BR-CO-15", Layer::arithmetic, "BT-112",
                "Gesamtbetrag brutto (BT-112) = 23.80 – erwartet BT-109 + BT-110 = 23.81.")}},
      {"without BT-106 neither the line sum nor the net total is tested",
       [](InvoiceModel& m) {
         m.totals.line_total.reset();
         // 99.00 is far from the lines' 20.00, yet nothing is reported. Gross and payable follow
         // it (99.00 + 3.80 = 102.80) to keep the later checks quiet.
         m.totals.tax_exclusive = "99.00";
         m.totals.tax_inclusive = "102.80";
         m.totals.payable = "102.80";
       },
       {}},
      {"VAT total against the breakdown",
       [](InvoiceModel& m) {
         m.totals.tax_total = "3.81";
         // Gross and payable move along with the VAT total, 20.00 + 3.81, so that only the
         // comparison with the breakdown can fail.
         m.totals.tax_inclusive = "23.81";
         m.totals.payable = "23.81";
       },
       {finding(Severity::error, "BR-CO-14", Layer::arithmetic, "BT-110",
                "Umsatzsteuer gesamt (BT-110) = 3.81 – die USt-Aufschlüsselung ergibt 3.80.")}},
      {"empty breakdown: no BR-CO-14",
       [](InvoiceModel& m) {
         // With no breakdown entries there is nothing to compare 3.81 with; an empty breakdown is
         // not taken as a sum of zero.
         m.vat.clear();
         m.totals.tax_total = "3.81";
         m.totals.tax_inclusive = "23.81";
         m.totals.payable = "23.81";
       },
       {}},
      {"gross total without VAT total counts it as zero",
       [](InvoiceModel& m) { m.totals.tax_total.reset(); },
       {finding(Severity::error, "BR-CO-15", Layer::arithmetic, "BT-112",
                "Gesamtbetrag brutto (BT-112) = 23.80 – erwartet BT-109 + BT-110 = 20.00.")}},
      {"payable after prepaid amount and rounding",
       [](InvoiceModel& m) {
         m.totals.prepaid = "10";
         m.totals.rounding = "0.01";
         // 23.80 − 10 + 0.01 = 13.81; the rounding amount is added, the prepaid amount subtracted.
         m.totals.payable = "13.81";
       },
       {}},
      {"payable differing",
       [](InvoiceModel& m) {
         m.totals.prepaid = "10";
         m.totals.payable = "23.80";
       },
       {finding(Severity::error, "BR-CO-16", Layer::arithmetic, "BT-115",
                "Zahlbetrag (BT-115) = 23.80 – erwartet BT-112 − BT-113 + BT-114 = 13.80.")}},
      {"positive payable without due date and terms",
       [](InvoiceModel& m) {
         m.payment.due_date.reset();
         // Both must go: the due date or the terms alone would satisfy BR-CO-25.
         m.payment.terms.clear();
       },
       {kNoDueDate}},
      {"payable of zero needs no due date",
       [](InvoiceModel& m) {
         m.payment.due_date.reset();
         m.payment.terms.clear();
         m.totals.prepaid = "23.80";
         // 23.80 − 23.80 = 0.00 keeps BR-CO-16 satisfied, and zero is not a positive amount.
         m.totals.payable = "0.00";
       },
       {}},
      {"payment terms stand in for the due date",
       [](InvoiceModel& m) { m.payment.due_date.reset(); },
       {}},
      // A credit note pays out; the published rule exempts UBL credit notes.
      {"credit note needs no due date",
       [](InvoiceModel& m) {
         // The payable amount stays at 23.80, so the document kind alone lifts the requirement.
         m.format.document = DocumentKind::credit_note;
         m.payment.due_date.reset();
         m.payment.terms.clear();
       },
       {}},
      {"document allowance and charge without amount, reason and category",
       [](InvoiceModel& m) {
         // Both entries are left empty. Each is reported in full before the next, in the order
         // amount, reason, category. Missing amounts add nothing, so no BR-CO-11 or BR-CO-12
         // follows.
         AllowanceCharge allowance;
         AllowanceCharge charge;
         charge.is_charge = true;
         m.allowances_charges = {allowance, charge};
       },
       {finding(Severity::error, "BR-31", Layer::mandatory_terms, "BT-92",
                "Betrag für Abschlag auf Belegebene fehlt."),
        finding(Severity::error, "BR-33", Layer::mandatory_terms, std::nullopt,
                "Grund für Abschlag auf Belegebene fehlt."),
        finding(Severity::error, "BR-32", Layer::vat, "BT-95",
                "USt-Kategorie für Abschlag auf Belegebene fehlt."),
        finding(Severity::error, "BR-36", Layer::mandatory_terms, "BT-99",
                "Betrag für Zuschlag auf Belegebene fehlt."),
        finding(Severity::error, "BR-38", Layer::mandatory_terms, std::nullopt,
                "Grund für Zuschlag auf Belegebene fehlt."),
        finding(Severity::error, "BR-37", Layer::vat, "BT-102",
                "USt-Kategorie für Zuschlag auf Belegebene fehlt.")}},
      {"a reason code stands in for the reason",
       [](InvoiceModel& m) {
         // An amount of "0" counts as present for BR-31 and needs no BT-107.
         AllowanceCharge allowance = document_entry(false, "0");
         allowance.reason.reset();
         allowance.reason_code = "95";
         m.allowances_charges = {allowance};
       },
       {}},
      {"reduced profile: no category, line sum or due date rules, the arithmetic still runs",
       [](InvoiceModel& m) {
         m.format.profile = Profile::basic_wl;
         AllowanceCharge allowance;
         allowance.amount = "1";
         allowance.reason = "Rabatt";
         m.allowances_charges = {allowance};
         m.totals.allowance_total = "1";
         // Differs from the lines' 20.00, which BR-CO-10 would report in a full profile. The net
         // total is still checked against it: 25 − 1 = 24.00, not 20.00.
         m.totals.line_total = "25";
         m.payment.due_date.reset();
         m.payment.terms.clear();
       },
       {finding(Severity::error, "BR-CO-13", Layer::arithmetic, "BT-109",
                "Gesamtbetrag netto (BT-109) = 20.00 – erwartet BT-106 − BT-107 + BT-108 = "
                "24.00.")}},
  };
  for (const Case& c : cases) {
    InvoiceModel m = clean_model();
    c.change(m);
    // The whole run is executed, not the totals stages alone, and then reduced to the rules of
    // this table.
    const auto got = testing::with_rules(testing::run_rules(m), kTotalsRules);
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

// The second line pushes the sum past what the decimal type can hold. The run must then throw
// instead of reporting a wrapped or rounded sum as a BR-CO-10 finding.
TEST(TotalsRulesTest, SumBeyondTheDecimalEndsTheRun) {
  InvoiceModel m = clean_model();
  set_lines(m, {"79228162514264337593543950335", "1"}, "1");
  EXPECT_THROW((void)testing::run_rules(m), PlausibilityFailure);
}

}  // namespace
}  // namespace fakturo
