// Invoice models for the plausibility rule tests: a complete invoice that satisfies every
// rule, and helpers to build the findings a test expects.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_model.hpp"
#include "fakturo/plausibility/plausibility.hpp"
#include "fakturo/report/report_words.hpp"

namespace fakturo::testing {

// A plain EN 16931 UBL invoice: one line of 2 × 10.00 at S 19 %, paid by credit transfer.
inline InvoiceModel clean_model() {
  // The amounts depend on each other: 2 × 10.00 = 20.00 net, 19 % of it is 3.80, together 23.80.
  // Changing one of them here means adjusting the line, the totals and the VAT entry together, and
  // also the tests that rely on these numbers.
  InvoiceModel m;
  m.format.syntax = Syntax::ubl;
  m.format.document = DocumentKind::invoice;
  m.format.standard = Standard::en16931;
  m.format.profile = Profile::en16931_comfort;
  m.format.customization_id = "urn:cen.eu:en16931:2017";
  m.format.customization_id_raw = "urn:cen.eu:en16931:2017";
  m.format.einvoice_capable = true;
  m.number = "RE-2024-001";
  // Must not be moved without looking at run_rules, whose fixed today is five days later, and at
  // the due date, which lies 30 days after it as the payment terms say.
  m.issue_date = "2024-03-15";
  m.type_code = "380";
  m.currency = "EUR";
  m.buyer_reference = "Bestellung 4711";

  m.seller.name = "Lieferant GmbH";
  m.seller.vat_id = "DE123456789";
  m.seller.address.line1 = "Hauptstraße 1";
  m.seller.address.city = "Berlin";
  m.seller.address.postcode = "10115";
  m.seller.address.country = "DE";
  m.seller.contact.name = "Erika Muster";
  m.seller.contact.phone = "+49 30 1234567";
  m.seller.contact.email = "erika@lieferant.de";
  m.seller.endpoint = Identifier{"rechnung@lieferant.de", "EM"};

  m.buyer.name = "Kunde AG";
  m.buyer.address.line1 = "Marktplatz 2";
  m.buyer.address.city = "München";
  m.buyer.address.postcode = "80331";
  m.buyer.address.country = "DE";
  m.buyer.endpoint = Identifier{"einkauf@kunde.de", "EM"};

  m.invoicing_period.start = "2024-03-01";
  m.invoicing_period.end = "2024-03-31";

  PaymentMeans means;
  // With this code the account is checked as an IBAN, so the number below needs a valid checksum.
  means.code = "58";
  means.transfers.push_back(CreditTransfer{"DE89370400440532013000", "Lieferant GmbH", {}});
  m.payment.means.push_back(means);
  m.payment.terms.push_back("Zahlbar innerhalb von 30 Tagen ohne Abzug.");
  m.payment.due_date = "2024-04-14";

  InvoiceLine line;
  line.id = "1";
  line.quantity = "2";
  line.unit = "C62";
  line.net_amount = "20.00";
  line.name = "Artikel";
  line.net_price = "10.00";
  line.vat_category = "S";
  line.vat_rate = "19";
  m.lines.push_back(line);

  m.totals.line_total = "20.00";
  m.totals.tax_exclusive = "20.00";
  m.totals.tax_total = "3.80";
  m.totals.tax_inclusive = "23.80";
  m.totals.payable = "23.80";
  // Positional: taxable base, tax, category, rate. Category and rate must match those of the line,
  // since the entry sums up that group.
  m.vat.push_back(VatBreakdown{"20.00", "3.80", "S", "19", {}, {}});
  return m;
}

// A fixed today for the rule that looks at the issue date.
inline PlausibilitySettings settings_on(int y, int m, int d) {
  // Settings other than today keep their defaults.
  PlausibilitySettings s;
  s.today = base::CivilDate::from_ymd(y, m, d);
  return s;
}

inline std::vector<Finding> run_rules(const InvoiceModel& model) {
  // Passing a constant date keeps results independent of the day on which the tests run.
  return run_plausibility_rules(model, settings_on(2024, 3, 20));
}

// The findings whose rule is one of `rules`, in their order.
inline std::vector<Finding> with_rules(const std::vector<Finding>& findings,
                                       const std::set<std::string>& rules) {
  // Findings are copied and duplicates kept, so a test can count repeated findings. The result
  // does not refer to the input, which may be a temporary.
  std::vector<Finding> out;
  for (const Finding& f : findings)
    if (rules.count(f.rule)) out.push_back(f);
  return out;
}

inline Finding finding(Severity severity, std::string rule, Layer layer,
                       std::optional<std::string> bt, std::string message,
                       std::optional<std::string> hint = std::nullopt) {
  // The initialisers follow the member order of Finding. Its line member is not among them and
  // stays empty, so an expectation built here describes a finding without a place; tests about
  // places look at that member directly.
  return Finding{severity,      std::move(rule),    layer,
                 std::move(bt), std::move(message), std::move(hint)};
}

inline std::string describe(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    // Each entry starts with a line break, so the list begins below the "got:" or "expected:"
    // label of a failure message.
    out += "\n  ";
    out.append(json_word(f.severity)).append(" ").append(f.rule).append(" [");
    out.append(json_word(f.layer)).append("] ").append(f.bt.value_or("-")).append(": ");
    out.append(f.message);
    // The hint is printed too, because two findings may differ in nothing else.
    if (f.hint) out += " | " + *f.hint;
  }
  // An empty list gets a visible text, so a failure message does not end in a blank.
  return out.empty() ? "\n  (none)" : out;
}

}  // namespace fakturo::testing
