// Document-level allowances and charges, the sum of the lines and the arithmetic of the
// document totals. Every comparison is to the cent, without tolerance.
#include "amounts.hpp"
#include "base/text_template.hpp"
#include "fakturo/model/values.hpp"
#include "invoice_terms.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

// What differs between an allowance and a charge, so that one loop can check both. The reason has
// no term number here, and its finding is raised without one.
struct DocumentAllowanceRule {
  std::string_view amount_rule;
  std::string_view amount_bt;
  std::string_view reason_rule;
  std::string_view category_rule;
  std::string_view category_bt;
  std::string_view word;
};

constexpr DocumentAllowanceRule kAllowance = {"BR-31", "BT-92", "BR-33",
                                              "BR-32", "BT-95", "Abschlag"};
constexpr DocumentAllowanceRule kCharge = {"BR-36", "BT-99",  "BR-38",
                                           "BR-37", "BT-102", "Zuschlag"};

// Sum of the amounts that parse of the document-level allowances (or charges).
Decimal document_sum(const InvoiceModel& m, bool charges) {
  // An entry without a usable amount adds nothing: allowances of 10.00, 5.00 and one with no
  // amount give 15.00. The gap itself is reported by check_document_allowances_charges.
  Decimal sum;
  for (const AllowanceCharge& ac : m.allowances_charges)
    if (ac.is_charge == charges)
      if (const auto amount = amount_of(ac.amount)) sum = add(sum, *amount);
  return sum;
}

// A stated total against its sum of single amounts (BR-CO-11, BR-CO-12).
struct PartsSumRule {
  std::string_view rule;
  std::string_view bt;
  bool charges;
  // Picks the stated total out of the model by reference, so the result is valid only as long as
  // the model is.
  const OptText& (*total)(const InvoiceModel&);
  std::string_view differs;  // stated total, sum
  std::string_view missing;
};

const PartsSumRule kPartsSums[] = {
    {"BR-CO-11", "BT-107", false,
     [](const InvoiceModel& m) -> const OptText& { return m.totals.allowance_total; },
     "Summe der Abschläge (BT-107) = {} – die einzelnen Abschläge ergeben {}.",
     "Abschläge vorhanden, aber Summe der Abschläge (BT-107) fehlt."},
    {"BR-CO-12", "BT-108", true,
     [](const InvoiceModel& m) -> const OptText& { return m.totals.charge_total; },
     "Summe der Zuschläge (BT-108) = {} – die einzelnen Zuschläge ergeben {}.",
     "Zuschläge vorhanden, aber Summe der Zuschläge (BT-108) fehlt."},
};

}  // namespace

// The three tests are independent, so one entry can raise up to three findings. They ask only
// whether a field is present; the amounts are added up and compared in check_totals_arithmetic.
void check_document_allowances_charges(RuleRun& run) {
  for (const AllowanceCharge& ac : run.model.allowances_charges) {
    const DocumentAllowanceRule& r = ac.is_charge ? kCharge : kAllowance;
    if (!ac.amount)
      run.raise(kError, r.amount_rule, kLayerMandatory, r.amount_bt,
                fill("Betrag für {} auf Belegebene fehlt.", {r.word}));
    // Either the reason text or the reason code is enough.
    if (!ac.reason && !ac.reason_code)
      run.raise(kError, r.reason_rule, kLayerMandatory, std::nullopt,
                fill("Grund für {} auf Belegebene fehlt.", {r.word}));
    if (!ac.vat_category && !run.switches.reduced_profile)
      run.raise(kError, r.category_rule, kLayerVat, r.category_bt,
                fill("USt-Kategorie für {} auf Belegebene fehlt.", {r.word}));
  }
}

// The stated total passes if it matches either of two sums, the counted lines or the leaf lines.
// Example: the stated total is 100.00 and the counted lines give 0.00 because the group line has
// no amount, but its sub-lines carry 60.00 and 40.00. The leaf sum of 100.00 then matches and
// nothing is raised.
void check_line_total_sum(RuleRun& run) {
  const InvoiceModel& m = run.model;
  const auto stated = amount_of(m.totals.line_total);
  // Without a usable stated total there is nothing to compare, and no finding is raised here.
  if (!stated) return;

  Decimal top_sum;
  for (const InvoiceLine* line : counted_lines(m))
    if (const auto amount = amount_of(line->net_amount)) top_sum = add(top_sum, *amount);
  if (!differs_to_cent(*stated, top_sum)) return;

  // The leaf lines admit invoices whose top-level lines are groups that carry their amounts
  // in sub-lines.
  std::vector<const InvoiceLine*> all;
  flatten_lines(m.lines, all);
  Decimal leaf_sum;
  for (const InvoiceLine* line : all) {
    // Skipping lines that have sub-lines keeps an amount stated on both parent and children from
    // counting twice. INFORMATION and GROUP lines stay out even when they have no sub-lines.
    if (!line->sub_lines.empty() || line->status_reason == "INFORMATION" ||
        line->status_reason == "GROUP")
      continue;
    if (const auto amount = amount_of(line->net_amount)) leaf_sum = add(leaf_sum, *amount);
  }
  if (!differs_to_cent(*stated, leaf_sum)) return;

  // Neither sum matches at this point; the message quotes the one from the counted lines.
  run.raise(kError, "BR-CO-10", kLayerArithmetic, "BT-106",
            fill("Summe der Positionen netto (BT-106) = {} – die Positionen ergeben jedoch {}.",
                 {stated->to_string(), format_amount(top_sum)}),
            "Die Summe muss exakt der Summe aller Positionsnettobeträge (BT-131) entsprechen.");
}

// Each total is compared with a value computed from the other stated totals, not from corrected
// ones, so one wrong figure can raise several findings: a wrong BT-109 can fail both BR-CO-13 and
// BR-CO-15. A comparison is left out when a total it cannot do without is absent, while
// allowances, charges, prepaid amount and rounding enter through amount_or_zero.
void check_totals_arithmetic(RuleRun& run) {
  const InvoiceModel& m = run.model;
  const InvoiceTotals& t = m.totals;

  for (const PartsSumRule& r : kPartsSums) {
    const Decimal sum = document_sum(m, r.charges);
    // A stated total is compared even when there are no single amounts: 5.00 against no allowances
    // at all is an error, because the sum is 0.
    if (const auto stated = amount_of(r.total(m))) {
      if (differs_to_cent(*stated, sum))
        run.raise(kError, r.rule, kLayerArithmetic, r.bt,
                  fill(r.differs, {stated->to_string(), format_amount(sum)}));
    } else if (!sum.is_zero()) {
      // Only a sum other than zero calls for a total, so an invoice without allowances or charges
      // may leave it out.
      run.raise_fixed(kError, r.rule, kLayerArithmetic, r.bt, r.missing);
    }
  }

  const auto line_total = amount_of(t.line_total);
  const auto tax_exclusive = amount_of(t.tax_exclusive);
  const auto tax_inclusive = amount_of(t.tax_inclusive);
  const auto payable = amount_of(t.payable);

  // A stated total against the value the other totals give (BR-CO-13 to BR-CO-16).
  const auto compare = [&](std::string_view rule, std::string_view bt, const Decimal& stated,
                           const Decimal& expected, std::string_view tmpl) {
    if (differs_to_cent(stated, expected))
      run.raise(kError, rule, kLayerArithmetic, bt,
                fill(tmpl, {stated.to_string(), format_amount(expected)}));
  };

  if (line_total && tax_exclusive) {
    const Decimal expected =
        add(sub(*line_total, amount_or_zero(t.allowance_total)), amount_or_zero(t.charge_total));
    compare("BR-CO-13", "BT-109", *tax_exclusive, expected,
            "Gesamtbetrag netto (BT-109) = {} – erwartet BT-106 − BT-107 + BT-108 = {}.");
  }
  // The breakdown must have entries; otherwise the empty sum of 0 would contradict each tax total
  // other than zero.
  if (const auto tax_total = amount_of(t.tax_total); tax_total && !m.vat.empty()) {
    Decimal breakdown_tax;
    for (const VatBreakdown& entry : m.vat)
      if (const auto tax = amount_of(entry.tax)) breakdown_tax = add(breakdown_tax, *tax);
    compare("BR-CO-14", "BT-110", *tax_total, breakdown_tax,
            "Umsatzsteuer gesamt (BT-110) = {} – die USt-Aufschlüsselung ergibt {}.");
  }
  // An absent tax total counts as zero, so net and gross must then be equal.
  if (tax_exclusive && tax_inclusive)
    compare("BR-CO-15", "BT-112", *tax_inclusive, add(*tax_exclusive, amount_or_zero(t.tax_total)),
            "Gesamtbetrag brutto (BT-112) = {} – erwartet BT-109 + BT-110 = {}.");
  if (tax_inclusive && payable) {
    // Example: gross 119.00, prepaid 20.00 and rounding 0.01 give an expected payable amount of
    // 99.01.
    const Decimal expected =
        add(sub(*tax_inclusive, amount_or_zero(t.prepaid)), amount_or_zero(t.rounding));
    compare("BR-CO-16", "BT-115", *payable, expected,
            "Zahlbetrag (BT-115) = {} – erwartet BT-112 − BT-113 + BT-114 = {}.");
    // A credit note pays out: it needs neither due date nor payment terms, and the published
    // rule no longer asks a UBL credit note for them.
    const bool credit_note = m.format.document == DocumentKind::credit_note;
    // A payable amount of zero or below needs no due date. Above zero, a due date or a single
    // terms entry is enough.
    if (!run.switches.reduced_profile && !credit_note && *payable > Decimal{} &&
        !m.payment.due_date && m.payment.terms.empty())
      run.raise_fixed(kError, "BR-CO-25", kLayerMandatory, "BT-9",
                      "Positiver Zahlbetrag, aber weder Fälligkeitsdatum (BT-9) noch "
                      "Zahlungsbedingungen (BT-20) angegeben.");
  }
}

}  // namespace fakturo::plausibility_detail
