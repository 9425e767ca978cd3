// Generated invoices whose amounts are consistent to the cent raise nothing but "OK"; the same
// invoice with one amount changed by one cent raises the rule that guards that amount.
//
// Every amount is computed here in whole cents, independently of the decimal arithmetic of
// the rules: prices are whole multiples of their base quantity, so each line amount is exact.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "fakturo/model/values.hpp"
#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using Cents = long long;

// The text of an amount in cents, now and then with a third, zero decimal.
std::string cents_text(Cents c, bool long_form = false) {
  const bool negative = c < 0;
  const Cents a = negative ? -c : c;
  std::string s = std::to_string(a / 100) + "." + (a % 100 < 10 ? "0" : "") +
                  std::to_string(a % 100) + (long_form ? "0" : "");
  return negative ? "-" + s : s;
}

// Cents × percent / 100, halves away from zero.
Cents tax_of(Cents base, int percent) {
  const Cents x = base * percent;
  return x >= 0 ? (x + 50) / 100 : -((-x + 50) / 100);
}

struct Category {
  const char* code;
  int rate;
  bool exempt;  // needs an exemption reason
};

constexpr Category kCategories[] = {
    {"S", 19, false}, {"S", 7, false}, {"Z", 0, false}, {"E", 0, true},
    {"AE", 0, true},  {"K", 0, true},  {"G", 0, true},
};

class InvoiceGenerator {
 public:
  explicit InvoiceGenerator(unsigned seed) : rng_(seed) {}

  InvoiceModel next() {
    InvoiceModel m = testing::clean_model();
    m.buyer.vat_id = "DE987654321";
    m.delivery.date = "2024-03-10";
    m.lines.clear();
    m.vat.clear();
    std::map<int, Cents> group_base;  // index into kCategories

    Cents line_total = 0;
    const int lines = pick(1, 6);
    for (int i = 1; i <= lines; ++i) {
      const int category = pick(0, std::size(kCategories) - 1);
      InvoiceLine line;
      Cents net = 0;
      if (pick(0, 9) == 0) {
        // A group line whose amount is the sum of its priced sub-lines.
        line.status_reason = "GROUP";
        for (int j = 1; j <= pick(1, 3); ++j) {
          InvoiceLine sub = priced_line(std::to_string(i) + "." + std::to_string(j), category);
          sub.net_amount = cents_text(*amount_cents_);
          net += *amount_cents_;
          line.sub_lines.push_back(std::move(sub));
        }
        line.id = std::to_string(i);
        line.name = "Gruppe";
        set_category(line, category);
      } else {
        line = priced_line(std::to_string(i), category);
        net = *amount_cents_;
      }
      line.net_amount = cents_text(net, pick(0, 3) == 0);
      line_total += net;
      group_base[category] += net;
      m.lines.push_back(std::move(line));
      if (pick(0, 7) == 0) {
        // Information lines count in no sum.
        InvoiceLine info = priced_line(std::to_string(i) + "i", category);
        info.status_reason = "INFORMATION";
        info.net_amount = cents_text(*amount_cents_);
        m.lines.push_back(std::move(info));
      }
    }

    Cents allowances = 0, charges = 0;
    for (int i = pick(0, 2); i > 0; --i) {
      const bool charge = pick(0, 1) == 1;
      const auto it = std::next(group_base.begin(), pick(0, group_base.size() - 1));
      // Keep every group's base positive.
      const Cents amount = charge ? pick(1, 5000) : pick(0, std::max<Cents>(it->second / 4, 0));
      AllowanceCharge ac;
      ac.is_charge = charge;
      ac.amount = cents_text(amount);
      ac.reason = charge ? "Fracht" : "Rabatt";
      ac.vat_category = kCategories[it->first].code;
      ac.vat_rate = std::to_string(kCategories[it->first].rate);
      m.allowances_charges.push_back(ac);
      (charge ? charges : allowances) += amount;
      it->second += charge ? amount : -amount;
    }

    Cents tax_total = 0;
    for (const auto& [category, base] : group_base) {
      const Category& c = kCategories[category];
      VatBreakdown entry;
      entry.category = c.code;
      entry.rate = pick(0, 1) ? std::to_string(c.rate) + ".00" : std::to_string(c.rate);
      entry.taxable = cents_text(base);
      const Cents tax = tax_of(base, c.rate);
      entry.tax = cents_text(tax);
      if (c.exempt) entry.exemption_reason = "Steuerbefreit";
      tax_total += tax;
      m.vat.push_back(entry);
    }

    const Cents tax_exclusive = line_total - allowances + charges;
    const Cents tax_inclusive = tax_exclusive + tax_total;
    const Cents prepaid = pick(0, 3) == 0 ? pick(0, tax_inclusive) : 0;
    InvoiceTotals& t = m.totals;
    t.line_total = cents_text(line_total);
    t.allowance_total = cents_text(allowances);
    t.charge_total = cents_text(charges);
    t.tax_exclusive = cents_text(tax_exclusive);
    t.tax_total = cents_text(tax_total);
    t.tax_inclusive = cents_text(tax_inclusive);
    t.prepaid = cents_text(prepaid);
    t.payable = cents_text(tax_inclusive - prepaid);
    return m;
  }

  int pick(long long lo, long long hi) {
    return static_cast<int>(std::uniform_int_distribution<long long>(lo, hi)(rng_));
  }

 private:
  void set_category(InvoiceLine& line, int category) {
    line.vat_category = kCategories[category].code;
    line.vat_rate = std::to_string(kCategories[category].rate);
  }

  // A line of whole quantity at a price that its base quantity divides, with line-level
  // allowances and charges; its amount in cents lands in amount_cents_.
  InvoiceLine priced_line(std::string id, int category) {
    static constexpr int kBases[] = {1, 1, 1, 2, 5, 10, 100};
    InvoiceLine line;
    line.id = std::move(id);
    line.name = "Artikel";
    line.unit = "C62";
    set_category(line, category);
    const Cents quantity = pick(1, 50);
    const int base = kBases[pick(0, std::size(kBases) - 1)];
    const Cents unit_price = pick(1, 200000);  // cents per piece
    line.quantity = std::to_string(quantity);
    line.net_price = cents_text(unit_price * base);
    if (base != 1 || pick(0, 1)) line.base_quantity = std::to_string(base);
    Cents amount = quantity * unit_price;
    for (int i = pick(0, 2); i > 0; --i) {
      AllowanceCharge ac;
      ac.is_charge = pick(0, 1) == 1;
      const Cents value = pick(0, amount / 10);
      ac.amount = cents_text(value);
      ac.reason_code = "95";
      amount += ac.is_charge ? value : -value;
      line.allowances_charges.push_back(ac);
    }
    amount_cents_ = amount;
    return line;
  }

  std::mt19937 rng_;
  std::optional<Cents> amount_cents_;
};

// Adds one cent to an amount text.
void add_cent(OptText& text) {
  const auto value = parse_amount(*text);
  text = (*value).checked_add(*base::Decimal::from_parts(1, 2, false))->to_string();
}

struct Mutation {
  const char* amount;
  const char* rule;  // the rule that must then fire
  void (*apply)(InvoiceModel&);
};

const Mutation kMutations[] = {
    {"BT-106", "BR-CO-10", [](InvoiceModel& m) { add_cent(m.totals.line_total); }},
    {"BT-107", "BR-CO-11", [](InvoiceModel& m) { add_cent(m.totals.allowance_total); }},
    {"BT-108", "BR-CO-12", [](InvoiceModel& m) { add_cent(m.totals.charge_total); }},
    {"BT-109", "BR-CO-13", [](InvoiceModel& m) { add_cent(m.totals.tax_exclusive); }},
    {"BT-110", "BR-CO-14", [](InvoiceModel& m) { add_cent(m.totals.tax_total); }},
    {"BT-112", "BR-CO-15", [](InvoiceModel& m) { add_cent(m.totals.tax_inclusive); }},
    {"BT-115", "BR-CO-16", [](InvoiceModel& m) { add_cent(m.totals.payable); }},
    {"BT-117", "BR-CO-14", [](InvoiceModel& m) { add_cent(m.vat.back().tax); }},
    // A plain top-level line: a group line may still agree with its sub-lines.
    {"BT-131", "BR-CO-10",
     [](InvoiceModel& m) {
       for (InvoiceLine& line : m.lines)
         if (line.sub_lines.empty() && !line.status_reason) return add_cent(line.net_amount);
       add_cent(m.totals.line_total);
     }},
};

TEST(PlausibilityPropertyTest, ConsistentInvoicesPassAndOneCentIsCaught) {
  InvoiceGenerator gen(20240315);
  const std::vector<Finding> ok = {testing::finding(
      Severity::info, "OK", Layer::format, std::nullopt, "Alle geprüften Regeln sind erfüllt.")};
  int failures = 0;
  for (int i = 0; i < 10000 && failures < 5; ++i) {
    InvoiceModel m = gen.next();
    const auto clean = testing::run_rules(m);
    if (clean != ok) {
      ++failures;
      ADD_FAILURE() << "invoice " << i << " raised:" << testing::describe(clean);
      continue;
    }
    const Mutation& mutation = kMutations[i % std::size(kMutations)];
    mutation.apply(m);
    if (testing::with_rules(testing::run_rules(m), {mutation.rule}).empty()) {
      ++failures;
      ADD_FAILURE() << "invoice " << i << ": one cent more on " << mutation.amount
                    << " did not raise " << mutation.rule;
    }
  }
}

// The base of a breakdown entry one cent off its group raises the category rule.
TEST(PlausibilityPropertyTest, OneCentOnAnEntryBaseRaisesItsCategoryRule) {
  InvoiceGenerator gen(7);
  for (int i = 0; i < 200; ++i) {
    InvoiceModel m = gen.next();
    VatBreakdown& entry = m.vat[gen.pick(0, m.vat.size() - 1)];
    add_cent(entry.taxable);
    const std::string rule =
        "BR-" + std::string(*entry.category == "K" ? "IC" : *entry.category) + "-08";
    ASSERT_FALSE(testing::with_rules(testing::run_rules(m), {rule}).empty())
        << "invoice " << i << ": " << rule;
  }
}

}  // namespace
}  // namespace fakturo
