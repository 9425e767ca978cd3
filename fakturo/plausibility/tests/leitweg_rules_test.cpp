// The issue date in the future and the Leitweg-IDs of buyer reference and electronic address.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::describe;
using testing::finding;

// Attached to format and check-digit findings from both fields. The deviation remark has a
// different hint of its own.
constexpr const char* kLeitwegHint =
    "Leitweg-ID nach KoSIT-Formatspezifikation: Grobadressierung (2–12 Ziffern), optional "
    "Feinadressierung (bis 30 Buchstaben/Ziffern), Prüfziffer (2 Ziffern, ISO/IEC 7064 MOD "
    "97-10). Bitte beim Rechnungsempfänger bzw. in dessen Bestellung prüfen.";

// Appears inside the messages for BT-49, where the reference uses "Käuferreferenz".
constexpr const char* kEndpointLabel = "Elektronische Adresse des Käufers (Schema 0204)";

// The term and the label must belong together: BT-49 with the endpoint label, BT-10 with
// "Käuferreferenz".
Finding wrong_digits(const char* bt, const char* label, const std::string& value,
                     const char* expected) {
  return finding(Severity::warning, "LEITWEG-PRÜFZIFFER", Layer::leitweg_id, bt,
                 "Die Prüfziffer der Leitweg-ID „" + value + "“ (" + label +
                     ") stimmt nicht – bei diesem Aufbau wäre „" + expected +
                     "“ zu erwarten. Vermutlich ist die Leitweg-ID falsch abgeschrieben; die "
                     "Rechnung kann dann nicht zugestellt oder zugeordnet werden.",
                 kLeitwegHint);
}

// Merely informational and filed under BT-10, though it quotes both values, the reference first.
Finding deviation(const std::string& reference, const std::string& endpoint) {
  return finding(Severity::info, "LEITWEG-ABWEICHUNG", Layer::leitweg_id, "BT-10",
                 "Käuferreferenz (BT-10) „" + reference +
                     "“ und elektronische Adresse des Käufers (BT-49) „" + endpoint +
                     "“ nennen unterschiedliche Leitweg-IDs.",
                 "Bei Rechnungen an öffentliche Auftraggeber sind beide meist identisch.");
}

// Selects by layer instead of by rule code, so a new rule in this layer shows up in these cases
// without a list to maintain.
std::vector<Finding> leitweg_findings(const InvoiceModel& m) {
  std::vector<Finding> out;
  for (const Finding& f : testing::run_rules(m))
    if (f.layer == Layer::leitweg_id) out.push_back(f);
  return out;
}

struct Case {
  const char* name;
  // False leaves the standard of the clean invoice, under which the reference is examined only
  // beside a 0204 address.
  bool xrechnung;
  // Null stands for an invoice without a buyer reference.
  const char* reference;  // BT-10
  // Must not be null, unlike the reference, because it is turned into text directly. The empty
  // string is the way to test an address without content.
  const char* endpoint;   // BT-49 value
  const char* scheme;
  std::vector<Finding> expected;
};

// The address is checked before the reference, so BT-49 findings come first. An ID that is equal
// in both places after trimming is reported once. The comparison for that heeds case, while the
// deviation remark ignores it: "991-abc1-00" and "991-ABC1-00" give two warnings and no deviation.
// A reference that does not look like a Leitweg-ID, such as "Bestellung 4711", drops out of both
// steps.
TEST(LeitwegRulesTest, Table) {
  const Case cases[] = {
      {"reference outside XRechnung without 0204 address is not checked",
       false,
       "04011000-12345-99",
       "einkauf@kunde.de",
       "EM",
       {}},
      {"reference on an XRechnung invoice",
       true,
       "04011000-12345-99",
       "einkauf@kunde.de",
       "EM",
       {wrong_digits("BT-10", "Käuferreferenz", "04011000-12345-99", "03")}},
      {"reference beside a 0204 address outside XRechnung",
       false,
       "04011000-12345-03",
       "04011000-12345-99",
       "0204",
       {wrong_digits("BT-49", kEndpointLabel, "04011000-12345-99", "03"),
        deviation("04011000-12345-03", "04011000-12345-99")}},
      {"same ID in both places is checked once, under BT-49",
       true,
       "04011000-12345-99",
       " 04011000-12345-99 ",
       "0204",
       {wrong_digits("BT-49", kEndpointLabel, "04011000-12345-99", "03")}},
      {"IDs differing only in case are checked twice but do not deviate",
       true,
       "991-abc1-00",
       "991-ABC1-00",
       "0204",
       {wrong_digits("BT-49", kEndpointLabel, "991-ABC1-00", "84"),
        wrong_digits("BT-10", "Käuferreferenz", "991-abc1-00", "84")}},
      {"two valid but different IDs",
       true,
       "991-abc1-84",
       "04011000-12345-03",
       "0204",
       {deviation("991-abc1-84", "04011000-12345-03")}},
      {"empty 0204 address is still checked",
       false,
       nullptr,
       "",
       "0204",
       {finding(Severity::warning, "LEITWEG-FORMAT", Layer::leitweg_id, "BT-49",
                std::string(kEndpointLabel) +
                    " „“ ist keine gültig aufgebaute Leitweg-ID. Erwartet wird "
                    "Grobadressierung-[Feinadressierung-]Prüfziffer, z. B. 04011000-12345-03.",
                kLeitwegHint)}},
      {"scheme 204 marks no Leitweg-ID",
       false,
       "04011000-12345-99",
       "04011000-12345-99",
       "204",
       {}},
      {"an order number as reference is neither checked nor compared",
       true,
       "Bestellung 4711",
       "04011000-12345-03",
       "0204",
       {}},
      {"a blank reference is none", true, "   ", "einkauf@kunde.de", "EM", {}},
  };
  for (const Case& c : cases) {
    InvoiceModel m = testing::clean_model();
    if (c.xrechnung) m.format.standard = Standard::xrechnung;
    // The explicit test keeps a null pointer from being turned into a string.
    m.buyer_reference = c.reference ? std::optional<std::string>(c.reference) : std::nullopt;
    // Replaces the buyer address of the clean invoice in each case, so no row depends on its
    // original value.
    m.buyer.endpoint = Identifier{c.endpoint, c.scheme};
    const auto got = leitweg_findings(m);
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

TEST(LeitwegRulesTest, Zugferd10LeavesLeitwegFindingsUngraded) {
  InvoiceModel m = testing::clean_model();
  // This syntax lowers mandatory-term errors and marks their messages. The Leitweg-ID warning must
  // come out unchanged, without the suffix " (ZUGFeRD 1.0)".
  m.format.syntax = Syntax::zugferd1;
  m.buyer.endpoint = Identifier{"04011000-12345-99", "0204"};
  EXPECT_EQ(
      leitweg_findings(m),
      (std::vector<Finding>{wrong_digits("BT-49", kEndpointLabel, "04011000-12345-99", "03")}));
}

TEST(LeitwegRulesTest, IssueDateUpToTomorrowIsNotInTheFuture) {
  struct Row {
    const char* issue_date;
    bool future;
  };
  // Today is set to 20 March 2024. The 21st is still accepted and the 22nd is the first day
  // reported. 30 February is no date, so it cannot lie in the future.
  const Row rows[] = {{"2024-03-19", false}, {"2024-03-20", false}, {"2024-03-21", false},
                      {"2024-03-22", true},  {"2025-01-01", true},  {"2024-02-30", false}};
  for (const Row& r : rows) {
    InvoiceModel m = testing::clean_model();
    m.issue_date = r.issue_date;
    // Later than every issue date in the table and itself in the future, yet no finding is
    // expected for it: the rule looks at BT-2 alone.
    m.payment.due_date = "2025-02-01";
    // The date is passed in through the settings, so the result does not depend on the day the
    // test runs.
    const auto got = testing::with_rules(
        run_plausibility_rules(m, testing::settings_on(2024, 3, 20)), {"DATE-FUTURE"});
    std::vector<Finding> expected;
    if (r.future)
      expected.push_back(
          finding(Severity::info, "DATE-FUTURE", Layer::format, "BT-2",
                  std::string("Rechnungsdatum ") + r.issue_date + " liegt in der Zukunft."));
    EXPECT_EQ(got, expected) << r.issue_date << describe(got);
  }
}

// Across a month and a year end, tomorrow is still the next calendar day.
TEST(LeitwegRulesTest, TomorrowAcrossTheYearEnd) {
  // With today at 31 December 2024, tomorrow has to carry over into both a new month and a new
  // year to reach 1 January 2025.
  InvoiceModel m = testing::clean_model();
  m.issue_date = "2025-01-01";
  EXPECT_TRUE(testing::with_rules(run_plausibility_rules(m, testing::settings_on(2024, 12, 31)),
                                  {"DATE-FUTURE"})
                  .empty());
  // Two days ahead, so just past the limit. The count is enough here, as the message is checked in
  // the table above.
  m.issue_date = "2025-01-02";
  EXPECT_EQ(testing::with_rules(run_plausibility_rules(m, testing::settings_on(2024, 12, 31)),
                                {"DATE-FUTURE"})
                .size(),
            1u);
}

// Without a given date the clock decides: far from today no time zone is needed to tell.
TEST(LeitwegRulesTest, FutureIssueDateByTheClock) {
  struct Row {
    const char* issue_date;
    std::size_t findings;
  };
  // One date is long past, and the other is the last day that a four-digit year can express, so
  // the outcome stays the same for any realistic clock.
  for (const Row& r : {Row{"2000-01-01", 0}, Row{"9999-12-31", 1}}) {
    InvoiceModel m = testing::clean_model();
    m.issue_date = r.issue_date;
    // Called without settings, which makes the rules read the current date themselves.
    EXPECT_EQ(testing::with_rules(run_plausibility_rules(m), {"DATE-FUTURE"}).size(), r.findings)
        << r.issue_date;
  }
}

}  // namespace
}  // namespace fakturo
