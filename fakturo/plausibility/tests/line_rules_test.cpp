// Invoice lines: mandatory terms, codes, allowances and charges, the period, the net amount
// to the cent and the grading of sub-lines.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::clean_model;
using testing::describe;
using testing::finding;

// Each case starts from the clean invoice, changes its lines, runs the complete rule set and
// compares what is left after filtering to this set. The filter is needed because a changed line
// also disturbs amounts and totals that rules outside the set may judge. Comparison is exact in
// content and order, so an extra, missing or reordered finding fails a case. The separate tests
// below cover nesting, line places, a reduced profile and decimal overflow, which do not fit the
// pattern of one change and one list. A new line rule must be added here, or its findings are
// dropped before the comparison.
const std::set<std::string> kLineRules = {
    "BR-21",    "BR-22",    "BR-23", "BR-24", "BR-25", "BR-26", "BR-27", "BR-28", "BR-CO-4",
    "BR-CL-18", "BR-CL-23", "BR-64", "BR-41", "BR-42", "BR-43", "BR-44", "BR-30", "LINE-CALC"};

// Attached to every LINE-CALC expectation through line_calc, so a change of the rule's hint needs
// one edit here.
constexpr const char* kLineCalcHint =
    "Menge (BT-129), Nettopreis (BT-146), Preisbasismenge (BT-149) und Positionsbetrag prüfen.";

// A null argument leaves the field absent, which is not the same as an empty text: an absent unit
// raises BR-23, while the unit "" raises BR-CL-23. The remaining fields get acceptable values, so
// a finding comes from the arguments or from what the caller changes afterwards.
InvoiceLine line(const char* id, const char* quantity, const char* price, const char* net) {
  InvoiceLine l;
  if (id) l.id = id;
  if (quantity) l.quantity = quantity;
  if (price) l.net_price = price;
  if (net) l.net_amount = net;
  l.unit = "C62";
  l.name = "Artikel";
  l.vat_category = "S";
  l.vat_rate = "19";
  return l;
}

// The reason is set in each case, which keeps BR-42 and BR-44 quiet and leaves the amount as the
// thing under test.
AllowanceCharge line_allowance(bool charge, const char* amount) {
  AllowanceCharge ac;
  ac.is_charge = charge;
  if (amount) ac.amount = amount;
  ac.reason = "Rabatt";
  return ac;
}

// The label is the line's id, or "#" and its running number when it has none. Both amounts are
// given as the message shows them, with two decimals: a stated 14.011 is expected here as "14.01".
Finding line_calc(const std::string& label, const std::string& net, const std::string& expected) {
  return finding(Severity::warning, "LINE-CALC", Layer::arithmetic, "BT-131",
                 "Position " + label + ": Nettobetrag " + net +
                     " weicht von Menge × Preis ± Zu-/Abschläge = " + expected + " ab.",
                 kLineCalcHint);
}

// Quantity 3 at 10 per 2 pieces less an allowance of 1: 14.00 expected.
InvoiceLine priced_line(const char* net) {
  InvoiceLine l = line("1", "3", "10", net);
  // Divides the product: 3 × 10 / 2 = 15.00, from which the allowance takes 1. Cases that
  // overwrite this field or the allowance afterwards must work out a new expected amount.
  l.base_quantity = "2";
  l.allowances_charges.push_back(line_allowance(false, "1"));
  return l;
}

// The change receives a fresh clean model. The expected list is complete for the filtered rules,
// so an empty one asserts silence.
struct Case {
  const char* name;
  std::function<void(InvoiceModel&)> change;
  std::vector<Finding> expected;
};

TEST(LineRulesTest, Table) {
  const Case cases[] = {
      {"clean invoice", [](InvoiceModel&) {}, {}},
      {"second line without id: number in BR-21, '#2' as label elsewhere",
       [](InvoiceModel& m) {
         InvoiceLine l = line(nullptr, "1", "5", "5");
         l.name.reset();
         m.lines.push_back(l);
       },
       {finding(Severity::error, "BR-21", Layer::mandatory_terms, "BT-126",
                "Position 2 ohne Positionsnummer."),
        finding(Severity::error, "BR-25", Layer::mandatory_terms, "BT-153",
                "Position #2: Artikelname fehlt.")}},
      {"every mandatory term missing on a plain line",
       [](InvoiceModel& m) {
         // With quantity, price and amount gone there is nothing to multiply or compare, so no
         // LINE-CALC is expected beside the missing terms. The expected order is that of the
         // findings in the output, not of the resets.
         InvoiceLine& l = m.lines[0];
         l.quantity.reset();
         l.unit.reset();
         l.net_amount.reset();
         l.name.reset();
         l.net_price.reset();
         l.vat_category.reset();
       },
       {finding(Severity::error, "BR-22", Layer::mandatory_terms, "BT-129",
                "Position 1: Menge fehlt."),
        finding(Severity::error, "BR-23", Layer::mandatory_terms, "BT-130",
                "Position 1: Mengeneinheit fehlt."),
        finding(Severity::error, "BR-24", Layer::mandatory_terms, "BT-131",
                "Position 1: Nettobetrag fehlt."),
        finding(Severity::error, "BR-25", Layer::mandatory_terms, "BT-153",
                "Position 1: Artikelname fehlt."),
        finding(Severity::error, "BR-26", Layer::mandatory_terms, "BT-146",
                "Position 1: Nettopreis fehlt."),
        finding(Severity::error, "BR-CO-4", Layer::vat, "BT-151",
                "Position 1: USt-Kategorie fehlt.")}},
      {"group line needs no quantity, unit or price, but amount and name",
       [](InvoiceModel& m) {
         InvoiceLine& l = m.lines[0];
         // The status alone makes the difference here: the line has no sub-lines, and yet BR-22,
         // BR-23 and BR-26 stay silent. The VAT category is kept, so this case says nothing about
         // whether a group needs one.
         l.status_reason = "GROUP";
         l.quantity.reset();
         l.unit.reset();
         l.net_price.reset();
         l.net_amount.reset();
         l.name.reset();
       },
       {finding(Severity::error, "BR-24", Layer::mandatory_terms, "BT-131",
                "Position 1: Nettobetrag fehlt."),
        finding(Severity::error, "BR-25", Layer::mandatory_terms, "BT-153",
                "Position 1: Artikelname fehlt.")}},
      {"lines with sub-lines: no price needed, their own arithmetic never judged",
       [](InvoiceModel& m) {
         m.lines[0].net_price.reset();
         // 2 × 10 = 20 agrees with the stated amount, so the sub-line, which is judged itself,
         // adds no finding.
         m.lines[0].sub_lines.push_back(line("1.1", "2", "10", "20"));
         // Without the sub-line added next, this line would be a euro off and raise LINE-CALC.
         InvoiceLine off = line("2", "7", "3", "20");  // 21.00 against the stated 20.00
         off.sub_lines.push_back(line("2.1", "2", "10", "20"));
         m.lines.push_back(off);
       },
       {}},
      {"information line needs no VAT category; a category in lower case is unknown",
       [](InvoiceModel& m) {
         m.lines[0].status_reason = "INFORMATION";
         m.lines[0].vat_category.reset();
         // Price and amount are both zero, so the arithmetic agrees and only the category set
         // below can raise a finding.
         m.lines.push_back(line("2", "1", "0", "0"));
         m.lines[1].vat_category = "s";
       },
       {finding(Severity::error, "BR-CL-18", Layer::code_lists, "BT-151",
                "Position 2: ungültige USt-Kategorie „s“.")}},
      {"unit codes: three ASCII letters or digits at most",
       [](InvoiceModel& m) {
         // The first two pass. "ABCD" is too long; "Sü" has two characters but a letter outside
         // ASCII, so a check of length alone would let it through; the empty text counts as a
         // present, invalid code and not as a missing unit.
         const char* units[] = {"H87", "C62", "ABCD", "Sü", ""};
         // Removes the clean line so that ids 1 to 5 match the places in the array.
         m.lines.clear();
         int n = 0;
         for (const char* u : units) {
           InvoiceLine l = line(std::to_string(++n).c_str(), "1", "1", "1");
           l.unit = u;
           m.lines.push_back(l);
         }
       },
       {finding(Severity::error, "BR-CL-23", Layer::code_lists, "BT-130",
                "Position 3: ungültiger Einheiten-Code „ABCD“ (UN/ECE Rec. 20/21)."),
        finding(Severity::error, "BR-CL-23", Layer::code_lists, "BT-130",
                "Position 4: ungültiger Einheiten-Code „Sü“ (UN/ECE Rec. 20/21)."),
        finding(Severity::error, "BR-CL-23", Layer::code_lists, "BT-130",
                "Position 5: ungültiger Einheiten-Code „“ (UN/ECE Rec. 20/21).")}},
      {"negative prices: net price quoted at its scale, gross price",
       [](InvoiceModel& m) {
         m.lines[0].net_price = "-5.50";
         // Quantity 2 × -5.50 = -11.00, so LINE-CALC stays quiet and only the signs are at issue.
         // The message must quote -5.50 with its trailing zero, not -5.5.
         m.lines[0].net_amount = "-11.00";
         m.lines[0].gross_price = "-1";
       },
       {finding(Severity::error, "BR-27", Layer::mandatory_terms, "BT-146",
                "Position 1: Nettopreis darf nicht negativ sein (-5.50)."),
        finding(Severity::error, "BR-28", Layer::mandatory_terms, "BT-148",
                "Position 1: Bruttopreis darf nicht negativ sein.")}},
      {"standard identifier without scheme",
       [](InvoiceModel& m) {
         // The empty second member is the scheme; the identifier itself is present.
         m.lines[0].standard_id = Identifier{"4012345678901", {}};
       },
       {finding(Severity::error, "BR-64", Layer::mandatory_terms, "BT-157",
                "Position 1: Standardkennung ohne Schema-Kennung.")}},
      {"line allowance and charge without amount and reason",
       [](InvoiceModel& m) {
         // Both entries lack amount and reason and differ only in the charge flag, which selects
         // BR-41 and BR-42 or BR-43 and BR-44. Entries without an amount do not alter the sum, so
         // 2 × 10.00 still matches 20.00 and no LINE-CALC appears.
         AllowanceCharge allowance;
         AllowanceCharge charge;
         charge.is_charge = true;
         m.lines[0].allowances_charges = {allowance, charge};
       },
       {finding(Severity::error, "BR-41", Layer::mandatory_terms, "BT-136",
                "Position 1: Betrag des Positions-Abschlags fehlt."),
        finding(Severity::error, "BR-42", Layer::mandatory_terms, std::nullopt,
                "Position 1: Grund des Positions-Abschlags fehlt."),
        finding(Severity::error, "BR-43", Layer::mandatory_terms, "BT-141",
                "Position 1: Betrag des Positions-Zuschlags fehlt."),
        finding(Severity::error, "BR-44", Layer::mandatory_terms, std::nullopt,
                "Position 1: Grund des Positions-Zuschlags fehlt.")}},
      {"line period ending before it starts",
       [](InvoiceModel& m) {
         m.lines[0].period = {"2024-05-10", "2024-05-01"};
       },
       {finding(Severity::error, "BR-30", Layer::mandatory_terms, "BT-135",
                "Position 1: Ende des Leistungszeitraums liegt vor dessen Beginn.")}},
      {"line period without hyphens is not compared",
       [](InvoiceModel& m) {
         // The same reversed days as in the case before, but written without hyphens they raise
         // nothing.
         m.lines[0].period = {"20240510", "20240501"};
       },
       {}},
      {"net amount one cent off passes",
       [](InvoiceModel& m) { m.lines = {priced_line("14.01")}; },
       {}},
      {"net amount two cents off",
       [](InvoiceModel& m) { m.lines = {priced_line("14.02")}; },
       {line_calc("1", "14.02", "14.00")}},
      {"net amount two cents below",
       [](InvoiceModel& m) { m.lines = {priced_line("13.98")}; },
       {line_calc("1", "13.98", "14.00")}},
      // The stated amount is not rounded before the comparison.
      {"net amount a tenth of a cent beyond the tolerance",
       [](InvoiceModel& m) { m.lines = {priced_line("14.011")}; },
       {line_calc("1", "14.01", "14.00")}},
      {"base quantity 0 counts as 1",
       [](InvoiceModel& m) {
         // The divisor falls away: 3 × 10 / 1 - 1 = 29.00.
         m.lines = {priced_line("29.00")};
         m.lines[0].base_quantity = "0";
       },
       {}},
      {"charge raises the expected amount",
       [](InvoiceModel& m) {
         // The charge comes on top of the allowance already in the line: 15 - 1 + 2.50 = 16.50.
         m.lines = {priced_line("16.50")};
         m.lines[0].allowances_charges.push_back(line_allowance(true, "2.50"));
       },
       {}},
      {"allowance without a readable amount is left out of the sum",
       [](InvoiceModel& m) {
         // Entry 0 is the allowance from priced_line. Its decimal comma makes the amount
         // unreadable, so nothing is subtracted and 15.00 is expected instead of 14.00.
         m.lines = {priced_line("15.00")};
         m.lines[0].allowances_charges[0].amount = "1,00";
       },
       {}},
  };
  // A new model per case keeps changes from leaking into the next one, and EXPECT_EQ lets the
  // remaining cases run after a failure.
  for (const Case& c : cases) {
    InvoiceModel m = clean_model();
    c.change(m);
    const auto got = testing::with_rules(testing::run_rules(m), kLineRules);
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

TEST(LineRulesTest, SubLineErrorsBecomeWarningsInFlattenedOrder) {
  InvoiceModel m = clean_model();
  InvoiceLine group = line("2", nullptr, nullptr, "20");
  group.name.reset();
  InvoiceLine sub = line("2.1", "2", "10", "20");
  sub.name.reset();
  // 1 × 10 = 10.00 against 10.05, and no id, so this one line yields a downgraded error and a
  // finding that was a warning from the start.
  InvoiceLine deep = line(nullptr, "1", "10", "10.05");  // also off by more than a cent
  // push_back stores a copy, so the tree has to be built from the inside out; a line added to sub
  // after sub went into group would be lost.
  sub.sub_lines.push_back(deep);
  group.sub_lines.push_back(sub);
  m.lines.push_back(group);
  // Its number 5 shows that nested lines are counted too; counting top-level lines alone would
  // give 3.
  m.lines.push_back(line(nullptr, "1", "1", "1"));

  const auto got = testing::with_rules(testing::run_rules(m), kLineRules);
  const std::vector<Finding> expected = {
      // The top-level line keeps its error.
      finding(Severity::error, "BR-25", Layer::mandatory_terms, "BT-153",
              "Position 2: Artikelname fehlt."),
      finding(Severity::warning, "BR-25", Layer::mandatory_terms, "BT-153",
              "Position 2.1: Artikelname fehlt. (Unterposition)"),
      finding(Severity::warning, "BR-21", Layer::mandatory_terms, "BT-126",
              "Position 4 ohne Positionsnummer. (Unterposition)"),
      // Warnings of a sub-line keep their message.
      line_calc("#4", "10.05", "10.00"),
      finding(Severity::error, "BR-21", Layer::mandatory_terms, "BT-126",
              "Position 5 ohne Positionsnummer."),
  };
  EXPECT_EQ(got, expected) << describe(got);
}

// Each finding of a line names the line's place, sub-lines included; a line without a place
// (not read from a document) names none.
TEST(LineRulesTest, FindingsNameThePlaceOfTheirLine) {
  // The clean line has no fault and so does not show up in the result.
  InvoiceModel m = clean_model();
  InvoiceLine group = line("2", nullptr, nullptr, "20");
  group.name.reset();
  group.place = "3";
  InvoiceLine sub = line("2.1", "2", "10", "20");
  sub.name.reset();
  sub.place = "3.1";
  group.sub_lines.push_back(sub);
  m.lines.push_back(group);
  // line() sets no place, so the finding's line member stays empty and prints as "-" below.
  InvoiceLine unplaced = line("9", "1", "1", "1");
  unplaced.name.reset();
  m.lines.push_back(unplaced);

  std::vector<std::string> got;
  for (const Finding& f : testing::with_rules(testing::run_rules(m), kLineRules))
    got.push_back(f.rule + "@" + f.line.value_or("-"));
  EXPECT_EQ(got, (std::vector<std::string>{"BR-25@3", "BR-25@3.1", "BR-25@-"}));
}

TEST(LineRulesTest, ReducedProfileChecksNoLine) {
  InvoiceModel m = clean_model();
  m.format.profile = Profile::basic_wl;
  // Under the full profile this line would raise BR-21 and BR-22 for the absent terms and BR-27
  // for the negative price.
  m.lines = {line(nullptr, nullptr, "-1", "5")};
  EXPECT_EQ(testing::with_rules(testing::run_rules(m), kLineRules), std::vector<Finding>{});
}

TEST(LineRulesTest, ProductBeyondTheDecimalEndsTheRun) {
  InvoiceModel m = clean_model();
  // Ten times this quantity no longer fits the decimal type. The run then throws and returns no
  // findings at all, not even those of other rules.
  m.lines[0].quantity = "79228162514264337593543950335";
  m.lines[0].net_price = "10";
  EXPECT_THROW((void)testing::run_rules(m), PlausibilityFailure);
}

}  // namespace
}  // namespace fakturo
