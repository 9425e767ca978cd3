// Invoice lines with their allowances, charges and net amounts.
#include <string>

#include "amounts.hpp"
#include "base/text_template.hpp"
#include "code_lists.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/values.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

// The words of the line-level allowance and charge rules.
struct LineAllowanceRule {
  std::string_view amount_rule;
  std::string_view amount_bt;
  std::string_view reason_rule;
  std::string_view word;
};

constexpr LineAllowanceRule kLineAllowance = {"BR-41", "BT-136", "BR-42", "Abschlags"};
constexpr LineAllowanceRule kLineCharge = {"BR-43", "BT-141", "BR-44", "Zuschlags"};

bool is_unit_code(std::string_view unit) {
  if (unit.empty() || unit.size() > 3) return false;
  for (char c : unit) {
    const bool ascii_alnum =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!ascii_alnum) return false;
  }
  return true;
}

bool is_negative(const OptText& text) {
  const auto value = amount_of(text);
  return value && value->is_negative();
}

// Quantity × price ÷ price base ± the line's allowances and charges, to the cent; none when
// quantity or price (the value of the line's net price) does not parse.
std::optional<Decimal> expected_net_amount(const InvoiceLine& line,
                                           const std::optional<Decimal>& price) {
  const auto quantity = amount_of(line.quantity);
  if (!quantity || !price) return std::nullopt;
  // Divided first, as the price refers to the base quantity; a missing or zero base counts
  // as 1, by which the division changes nothing.
  Decimal unit_price = *price;
  if (const auto base_quantity = amount_of(line.base_quantity);
      base_quantity && !base_quantity->is_zero() && *base_quantity != Decimal::from_int(1))
    unit_price = div(*price, *base_quantity);
  Decimal expected = round_cents(mul(unit_price, *quantity));
  for (const AllowanceCharge& ac : line.allowances_charges) {
    const auto amount = amount_of(ac.amount);
    if (!amount) continue;
    expected = ac.is_charge ? add(expected, *amount) : sub(expected, *amount);
  }
  return round_cents(expected);
}

// The rows of one line, in their order; n is the line's position in the flattened order.
void check_line(RuleRun& run, const InvoiceLine& line, size_t n) {
  // The line prefix with the label: the id as read, else "#" and the position. Built only
  // for a finding, as most lines raise none.
  const auto prefix = [&] {
    if (line.id) return fill("Position {}: ", {value_excerpt(*line.id)});
    return fill("Position #{}: ", {std::to_string(n)});
  };
  const auto error = [&](std::string_view rule, Layer layer, OptView bt, std::string_view text) {
    run.raise(kError, rule, layer, bt, prefix().append(text));
  };

  const bool has_sub_lines = !line.sub_lines.empty();
  const bool group = line.status_reason == "GROUP";
  const bool exempt = has_sub_lines || group;

  if (!line.id)
    run.raise(kError, "BR-21", kLayerMandatory, "BT-126",
              fill("Position {} ohne Positionsnummer.", {std::to_string(n)}));
  if (!exempt && !line.quantity) error("BR-22", kLayerMandatory, "BT-129", "Menge fehlt.");
  if (!exempt && !line.unit) error("BR-23", kLayerMandatory, "BT-130", "Mengeneinheit fehlt.");
  if (!line.net_amount) error("BR-24", kLayerMandatory, "BT-131", "Nettobetrag fehlt.");
  if (!line.name) error("BR-25", kLayerMandatory, "BT-153", "Artikelname fehlt.");
  if (!line.net_price && !exempt) error("BR-26", kLayerMandatory, "BT-146", "Nettopreis fehlt.");
  const auto price = amount_of(line.net_price);
  if (price && price->is_negative())
    error("BR-27", kLayerMandatory, "BT-146",
          fill("Nettopreis darf nicht negativ sein ({}).", {price->to_string()}));
  if (is_negative(line.gross_price))
    error("BR-28", kLayerMandatory, "BT-148", "Bruttopreis darf nicht negativ sein.");
  if (!line.vat_category && line.status_reason != "INFORMATION")
    error("BR-CO-4", kLayerVat, "BT-151", "USt-Kategorie fehlt.");
  if (line.vat_category && !is_vat_category_code(*line.vat_category))
    error("BR-CL-18", kLayerCodeLists, "BT-151",
          fill("ungültige USt-Kategorie „{}“.", {value_excerpt(*line.vat_category)}));
  if (line.unit && !is_unit_code(*line.unit))
    error("BR-CL-23", kLayerCodeLists, "BT-130",
          fill("ungültiger Einheiten-Code „{}“ (UN/ECE Rec. 20/21).", {value_excerpt(*line.unit)}));
  if (line.standard_id && !line.standard_id->scheme)
    error("BR-64", kLayerMandatory, "BT-157", "Standardkennung ohne Schema-Kennung.");

  for (const AllowanceCharge& ac : line.allowances_charges) {
    const LineAllowanceRule& r = ac.is_charge ? kLineCharge : kLineAllowance;
    if (!ac.amount)
      error(r.amount_rule, kLayerMandatory, r.amount_bt,
            fill("Betrag des Positions-{} fehlt.", {r.word}));
    if (!ac.reason && !ac.reason_code)
      error(r.reason_rule, kLayerMandatory, std::nullopt,
            fill("Grund des Positions-{} fehlt.", {r.word}));
  }

  const Period& period = line.period;
  if (period.start && period.end && period.start->size() == 10 && period.end->size() == 10 &&
      *period.end < *period.start)
    error("BR-30", kLayerMandatory, "BT-135",
          "Ende des Leistungszeitraums liegt vor dessen Beginn.");

  // A line with sub-lines carries only their sum; its own arithmetic is never judged.
  if (has_sub_lines) return;
  const auto net_amount = amount_of(line.net_amount);
  if (!net_amount) return;
  const auto expected = expected_net_amount(line, price);
  if (expected && differs_by_more_than_a_cent(*net_amount, *expected))
    run.raise(kWarning, "LINE-CALC", kLayerArithmetic, "BT-131",
              prefix() + fill("Nettobetrag {} weicht von Menge × Preis ± Zu-/Abschläge = {} ab.",
                              {format_amount(*net_amount), format_amount(*expected)}),
              "Menge (BT-129), Nettopreis (BT-146), Preisbasismenge (BT-149) und Positionsbetrag "
              "prüfen.");
}

// The findings of one line name its place, so that the merge can pair them with the official
// findings about the same line.
void mark_line(std::vector<Finding>& findings, size_t first, const InvoiceLine& line) {
  if (!line.place) return;
  for (size_t i = first; i < findings.size(); ++i) findings[i].line = line.place;
}

}  // namespace

void check_invoice_lines(RuleRun& run) {
  // Each top-level line, then its sub-lines depth first (the flattened order), without
  // recursion over the tree.
  std::vector<const InvoiceLine*> sub_lines;
  size_t n = 0;
  for (const InvoiceLine& line : run.model.lines) {
    size_t first = run.findings.size();
    check_line(run, line, ++n);
    mark_line(run.findings, first, line);
    sub_lines.clear();
    flatten_lines(line.sub_lines, sub_lines);
    for (const InvoiceLine* sub_line : sub_lines) {
      first = run.findings.size();
      check_line(run, *sub_line, ++n);
      // Sub-lines only detail the line above them: their errors are warnings.
      downgrade_errors(run.findings, first, " (Unterposition)");
      mark_line(run.findings, first, *sub_line);
    }
    run.settle();
  }
}

}  // namespace fakturo::plausibility_detail
