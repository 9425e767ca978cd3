// Cost of the plausibility rules on generated invoices of 10, 1,000 and 100,000 lines: every
// stage walks the lines a bounded number of times, so the time per line stays flat.
#include <benchmark/benchmark.h>

#include <string>

#include "fakturo/model/invoice_model.hpp"
#include "fakturo/plausibility/plausibility.hpp"

namespace {

using fakturo::InvoiceModel;

// Takes an amount in whole cents and needs it non-negative, because the remainder of a negative
// number carries its own minus sign. The extra "0" keeps two decimals: 105 gives 1 and 5, so
// "1.05" rather than "1.5".
std::string cents(long long c) {
  return std::to_string(c / 100) + "." + (c % 100 < 10 ? "0" : "") + std::to_string(c % 100);
}

// A consistent invoice: lines of 1 to 9 pieces at 1.00 to 99.00, alternating S 19 % and
// S 7 %, every tenth line with an allowance, and one breakdown entry per rate.
InvoiceModel generated_invoice(long long lines) {
  InvoiceModel m;
  m.format.syntax = fakturo::Syntax::ubl;
  m.format.document = fakturo::DocumentKind::invoice;
  m.format.standard = fakturo::Standard::xrechnung;
  m.format.version = "3.0";
  m.format.customization_id =
      "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  m.number = "R-1";
  m.issue_date = "2024-03-15";
  m.type_code = "380";
  m.currency = "EUR";
  m.buyer_reference = "04011000-12345-03";
  m.seller.name = "Lieferant GmbH";
  m.seller.vat_id = "DE123456789";
  m.seller.address = {"Hauptstraße 1", {}, {}, "Berlin", "10115", {}, "DE"};
  m.seller.contact = {"Erika Muster", "+49 30 1234567", "erika@lieferant.de"};
  m.seller.endpoint = fakturo::Identifier{"rechnung@lieferant.de", "EM"};
  m.buyer.name = "Stadt";
  m.buyer.address = {"Markt 1", {}, {}, "Bonn", "53111", {}, "DE"};
  m.buyer.endpoint = fakturo::Identifier{"04011000-12345-03", "0204"};
  fakturo::PaymentMeans means;
  means.code = "58";
  means.transfers.push_back({"DE89370400440532013000", {}, {}});
  m.payment.means.push_back(means);
  m.payment.due_date = "2024-04-14";

  // Net sums in cents by parity of the line index: slot 0 collects the 19 % lines, slot 1 the 7 %
  // lines. Integer sums make the totals agree with the printed line amounts to the cent.
  long long base[2] = {0, 0};
  for (long long i = 0; i < lines; ++i) {
    fakturo::InvoiceLine line;
    line.id = std::to_string(i + 1);
    const long long quantity = 1 + i % 9;
    const long long price = 100 * (1 + i % 99);
    long long net = quantity * price;
    line.quantity = std::to_string(quantity);
    line.unit = "C62";
    line.net_price = cents(price);
    line.name = "Artikel";
    line.vat_category = "S";
    line.vat_rate = i % 2 ? "7" : "19";
    // The cheapest line is one piece at 1.00, so taking off 1.00 leaves at least 0.00, as on the
    // first line. The net never turns negative, which cents() relies on.
    if (i % 10 == 0) {
      fakturo::AllowanceCharge ac;
      ac.amount = "1.00";
      ac.reason = "Rabatt";
      line.allowances_charges.push_back(ac);
      net -= 100;
    }
    line.net_amount = cents(net);
    base[i % 2] += net;
    m.lines.push_back(std::move(line));
  }
  // Adding 50 before the division rounds half up. Ten lines give bases of 164.00 and 130.00, hence
  // taxes of 31.16 and 9.10 and a total of 334.26 with tax.
  const long long tax19 = (base[0] * 19 + 50) / 100;
  const long long tax7 = (base[1] * 7 + 50) / 100;
  m.vat.push_back({cents(base[0]), cents(tax19), "S", "19", {}, {}});
  // A single line leaves the 7 % base at zero, and an entry for a rate without lines would break
  // the match between breakdown and lines.
  if (base[1]) m.vat.push_back({cents(base[1]), cents(tax7), "S", "7", {}, {}});
  const long long net_total = base[0] + base[1];
  m.totals.line_total = cents(net_total);
  m.totals.tax_exclusive = cents(net_total);
  m.totals.tax_total = cents(tax19 + tax7);
  m.totals.tax_inclusive = cents(net_total + tax19 + tax7);
  m.totals.payable = m.totals.tax_inclusive;
  return m;
}

void BM_PlausibilityRules(benchmark::State& state) {
  const InvoiceModel model = generated_invoice(state.range(0));
  fakturo::PlausibilitySettings settings;
  // A fixed day between the issue date and the due date, so the result does not depend on when the
  // benchmark runs.
  settings.today = base::CivilDate::from_ymd(2024, 3, 20);
  size_t findings = 0;
  for (auto _ : state) {
    auto result = fakturo::run_plausibility_rules(model, settings);
    // Overwritten rather than added up, so the counter shows the findings of one run.
    findings = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["findings"] = static_cast<double>(findings);
  // The line count is the N against which the linear complexity fit below is made.
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PlausibilityRules)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(100000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace
