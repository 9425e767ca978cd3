// The VAT breakdown: presence, each entry against its base, rate and group sums, the
// category rules, and the parties' tax identifiers.
#include <map>
#include <set>

#include "amounts.hpp"
#include "base/text_template.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/values.hpp"
#include "invoice_terms.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

using VatGroupSums = std::map<VatGroupKey, Decimal>;

constexpr std::string_view kZeroTaxCategories[] = {"E", "G", "K", "O", "Z", "AE"};
// Z is missing here on purpose of the rules: a zero-rated entry must have zero tax but needs no
// exemption reason.
constexpr std::string_view kExemptionCategories[] = {"E", "G", "K", "O", "AE"};

// The published rule families of the categories whose code is not their rule name: K
// (intra-community supply), L (IGIC) and M (IPSI).
struct CategoryRuleName {
  std::string_view category;
  std::string_view rule_name;
};
constexpr CategoryRuleName kCategoryRuleNames[] = {{"K", "IC"}, {"L", "AF"}, {"M", "AG"}};

bool is_one_of(std::string_view value, const auto& list) {
  for (std::string_view entry : list)
    if (entry == value) return true;
  return false;
}

// "BR-{}-08" and its kin for a category; "?" stands in for a missing category.
std::string category_rule(std::string_view tmpl, std::string_view category) {
  // With "BR-{}-08", category "K" gives "BR-IC-08", "S" gives "BR-S-08" and an empty category
  // "BR-?-08". An unmapped category is text from the invoice, so the name passes through
  // value_excerpt before it enters the rule number.
  std::string_view name = category.empty() ? "?" : category;
  for (const CategoryRuleName& c : kCategoryRuleNames)
    if (c.category == category) name = c.rule_name;
  return fill(tmpl, {value_excerpt(name)});
}

// Builds, for each pair of category and rate, the amount that the matching breakdown entry must
// state as its taxable base: line net amounts plus charges minus allowances. Example: lines of
// 100.00 and 50.00, an allowance of 10.00 and a charge of 5.00 in one group give 145.00. A group
// exists as soon as one amount falls into it, even if its sum ends at zero.
VatGroupSums category_sums(const InvoiceModel& m) {
  VatGroupSums sums;
  // Lines mostly repeat the category and rate texts of the line before: the same texts give
  // the same key, so its sum is taken again without building and looking up the key.
  const InvoiceLine* last = nullptr;
  // Stays valid while further groups are inserted, because std::map never moves its elements. A
  // container that relocates them on insertion would leave this pointer dangling.
  Decimal* last_sum = nullptr;
  for (const InvoiceLine* line : counted_lines(m)) {
    const auto amount = amount_of(line->net_amount);
    if (!amount) continue;
    // The raw texts are compared, so a different spelling of the same rate costs only another
    // lookup.
    if (!last || line->vat_category != last->vat_category || line->vat_rate != last->vat_rate)
      last_sum = &sums[vat_group_key(line->vat_category, line->vat_rate)];
    // Lines skipped for want of an amount do not get here, so last and last_sum belong to the same
    // line.
    last = line;
    *last_sum = add(*last_sum, *amount);
  }
  for (const AllowanceCharge& ac : m.allowances_charges) {
    const auto amount = amount_of(ac.amount);
    if (!amount) continue;
    // An allowance may open a group of its own, which then starts at zero and becomes negative.
    Decimal& sum = sums[vat_group_key(ac.vat_category, ac.vat_rate)];
    sum = ac.is_charge ? add(sum, *amount) : sub(sum, *amount);
  }
  return sums;
}

// Checks one breakdown entry by itself and then against its group in sums, which must come from
// category_sums for the same model. A missing field does not end the check; the comparisons simply
// need both taxable base and tax amount.
void check_entry(RuleRun& run, const VatBreakdown& entry, const VatGroupSums& sums,
                 bool lines_counted) {
  const std::string_view cat = entry.category ? std::string_view(*entry.category) : "";
  const std::string shown_cat = value_excerpt(cat);
  // A missing rate is calculated as zero, which suits category O, where no rate is demanded below.
  const Decimal rate = amount_or_zero(entry.rate);
  const std::string rate_text = normalized_rate(rate);
  // A missing rate is the same error in both cases; only the rule number depends on the standard.
  const std::string_view rate_rule = run.switches.xrechnung_rules ? "BR-DE-14" : "BR-48";

  if (!entry.taxable)
    run.raise(kError, "BR-45", kLayerVat, "BT-116",
              fill("USt-Aufschlüsselung {}: Bemessungsgrundlage fehlt.", {shown_cat}));
  if (!entry.tax)
    run.raise(kError, "BR-46", kLayerVat, "BT-117",
              fill("USt-Aufschlüsselung {}: Steuerbetrag fehlt.", {shown_cat}));
  if (!entry.category)
    run.raise_fixed(kError, "BR-47", kLayerVat, "BT-118", "USt-Aufschlüsselung ohne Kategorie.");
  if (!entry.rate && cat != "O")
    run.raise(kError, rate_rule, kLayerVat, "BT-119",
              fill("USt-Aufschlüsselung {}: Steuersatz fehlt.", {shown_cat}));

  const auto taxable = amount_of(entry.taxable);
  const auto tax = amount_of(entry.tax);
  if (taxable && tax) {
    // Example: 33.33 at 19 % gives 6.3327, rounded 6.33. A stated tax of 6.34 passes because one
    // cent of difference is allowed; 6.35 is an error.
    const Decimal computed_tax = div(mul(*taxable, rate), Decimal::from_int(100));
    if (differs_by_more_than_a_cent(round_cents(*tax), round_cents(computed_tax)))
      run.raise(kError, "BR-CO-17", kLayerVat, "BT-117",
                fill("USt-Kategorie {} {}%: Steuerbetrag {} ≠ Bemessungsgrundlage × Satz = {}.",
                     {shown_cat, rate_text, format_amount(*tax), format_amount(computed_tax)}));

    // Without counted lines the groups lack their line amounts, so a comparison would raise
    // findings against entries that may be correct.
    if (!run.switches.reduced_profile && lines_counted) {
      const auto group = sums.find(vat_group_key(entry.category, entry.rate));
      // No matching group is only a warning, whereas a group with a different sum is an error. The
      // taxable base gets no cent of tolerance, unlike the tax amount above.
      if (group == sums.end()) {
        run.raise(kWarning, "BR-CO-VAT", kLayerVat, "BT-118",
                  fill("USt-Aufschlüsselung {} {}% hat keine passenden Positionen.",
                       {shown_cat, rate_text}));
      } else if (differs_to_cent(group->second, *taxable)) {
        run.raise(
            kError, category_rule("BR-{}-08", cat), kLayerVat, "BT-116",
            fill("USt-Kategorie {} {}%: Bemessungsgrundlage {} ≠ Summe der "
                 "Positionen/Zu-/Abschläge dieser Kategorie = {}.",
                 {shown_cat, rate_text, format_amount(*taxable), format_amount(group->second)}));
      }
    }

    // Here the tax must be exactly zero: 0.01 at rate 0 passes the tolerance of BR-CO-17 but fails
    // this test.
    if (is_one_of(cat, kZeroTaxCategories) && !tax->is_zero())
      run.raise(kError, category_rule("BR-{}-09", cat), kLayerVat, "BT-117",
                fill("Für USt-Kategorie {} muss der Steuerbetrag 0 sein (ist {}).",
                     {shown_cat, format_amount(*tax)}));
  }

  // Stands outside the block above, so the reason is also demanded of an entry that lacks its
  // amounts.
  if (is_one_of(cat, kExemptionCategories) && !entry.exemption_reason && !entry.exemption_code)
    run.raise(kError, category_rule("BR-{}-10", cat), kLayerVat, "BT-120",
              fill("USt-Kategorie {}: Befreiungsgrund (BT-120 oder BT-121) fehlt.", {shown_cat}),
              "z. B. „Steuerschuldnerschaft des Leistungsempfängers“ oder Code VATEX-EU-AE");
}

// Works on whether a category occurs in the breakdown, not on single entries, so several entries
// of one category do not repeat a finding.
void check_tax_identifiers(RuleRun& run) {
  const InvoiceModel& m = run.model;
  const auto error = [&](std::string_view rule, std::string_view bt, std::string_view message) {
    run.raise_fixed(kError, rule, kLayerVat, bt, message);
  };
  // For AE and K a tax representative can take the place of the seller's VAT ID. Category S uses
  // the separate test seller_tax_id_present instead.
  const bool seller_vat_id = m.seller.vat_id || m.tax_representative;
  if (breakdown_has_category(m, "S") && !seller_tax_id_present(m))
    error("BR-S-02", "BT-31",
          "Bei Normalsatz (S) ist die USt-IdNr. oder Steuernummer des Verkäufers erforderlich.");
  if (breakdown_has_category(m, "AE")) {
    if (!seller_vat_id)
      error("BR-AE-02", "BT-31", "Reverse Charge (AE): USt-IdNr. des Verkäufers fehlt.");
    // Reverse charge accepts the buyer's legal ID in place of a VAT ID; category K below does not.
    if (!m.buyer.vat_id && !m.buyer.legal_id)
      error("BR-AE-02", "BT-48", "Reverse Charge (AE): USt-IdNr. des Käufers fehlt.");
  }
  if (breakdown_has_category(m, "K")) {
    if (!seller_vat_id)
      error("BR-IC-02", "BT-31",
            "Innergemeinschaftliche Lieferung (K): USt-IdNr. des Verkäufers fehlt.");
    if (!m.buyer.vat_id)
      error("BR-IC-02", "BT-48",
            "Innergemeinschaftliche Lieferung (K): USt-IdNr. des Käufers fehlt.");
    // The start of the invoicing period is what counts; an end date alone does not replace the
    // delivery date.
    if (!m.delivery.date && !m.invoicing_period.start)
      error("BR-IC-11", "BT-72",
            "Innergemeinschaftliche Lieferung (K): Lieferdatum oder Abrechnungszeitraum fehlt.");
  }
}

// Tests for two ASCII capitals, not for an existing country: "DE123" passes, "de123" and "123"
// fail. The size test comes first so that the two index accesses stay in range.
bool has_country_prefix(std::string_view vat_id) {
  return vat_id.size() >= 2 && vat_id[0] >= 'A' && vat_id[0] <= 'Z' && vat_id[1] >= 'A' &&
         vat_id[1] <= 'Z';
}

}  // namespace

// Compares in both directions: each entry looks for its group of lines, then each group looks for
// its entry. Both sides build their keys with vat_group_key, which must remain so for them to
// meet.
void check_vat_breakdown(RuleRun& run) {
  const InvoiceModel& m = run.model;
  const bool full = !run.switches.reduced_profile;
  if (full && m.vat.empty())
    run.raise_fixed(kError, "BR-CO-18", kLayerVat, "BG-23",
                    "Die Rechnung enthält keine Umsatzsteueraufschlüsselung.");

  // For a reduced profile the map stays empty, so the loop over the groups below raises nothing.
  const VatGroupSums sums = full ? category_sums(m) : VatGroupSums{};
  const bool lines_counted = has_counted_lines(m);
  for (const VatBreakdown& entry : m.vat) check_entry(run, entry, sums, lines_counted);

  std::set<VatGroupKey> breakdown_keys;
  for (const VatBreakdown& entry : m.vat)
    breakdown_keys.insert(vat_group_key(entry.category, entry.rate));
  // The existence of a group is enough: lines of 50.00 and -50.00 without a breakdown entry are
  // still reported, although they sum to zero.
  for (const auto& [key, sum] : sums) {
    if (!breakdown_keys.contains(key))
      run.raise(kError, "BR-CO-VAT", kLayerVat, "BG-23",
                fill("Für USt-Kategorie {} {}% gibt es Positionen, aber keine "
                     "USt-Aufschlüsselung.",
                     {value_excerpt(key.category), key.rate}));
  }

  check_tax_identifiers(run);
}

// Any one of the three identifiers satisfies BR-CO-26. The prefix test below it applies to reduced
// profiles as well.
void check_seller_identification(RuleRun& run) {
  const InvoiceModel& m = run.model;
  if (!run.switches.reduced_profile && m.seller.ids.empty() && !m.seller.legal_id &&
      !m.seller.vat_id)
    run.raise_fixed(kError, "BR-CO-26", kLayerMandatory, "BT-29",
                    "Weder Verkäuferkennung (BT-29), Registernummer (BT-30) noch USt-IdNr. "
                    "(BT-31) angegeben.",
                    "Mindestens eine Kennung des Verkäufers angeben.");

  // Holds references into the model, so no text is copied. An absent VAT ID passes the loop;
  // whether one is needed is decided by the category rules.
  const struct {
    const OptText& vat_id;
    std::string_view bt;
  } parties[] = {{m.seller.vat_id, "BT-31"}, {m.buyer.vat_id, "BT-48"}};
  for (const auto& p : parties)
    if (p.vat_id && !has_country_prefix(*p.vat_id))
      run.raise(kError, "BR-CO-9", kLayerVat, p.bt,
                fill("USt-IdNr. „{}“ beginnt nicht mit einem Länderpräfix (z. B. DE).",
                     {value_excerpt(*p.vat_id)}));
}

}  // namespace fakturo::plausibility_detail
