// Payment instructions with their accounts, and attachment references.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::clean_model;
using testing::describe;
using testing::finding;

// Each case puts payment means or attachments into the clean invoice, runs the complete rule set
// and keeps only the findings of these rules, which must equal the expected list in content and
// order. The table pins down when an account is checked as an IBAN: code 58 does so whatever the
// text looks like, while other codes depend on its shape. It also fixes which rule name and
// severity the result gets. The helpers build the inputs and the repeated findings, so a case
// shows only what differs.
const std::set<std::string> kPaymentRules = {"BR-49", "BR-CL-16", "BR-61",
                                             "IBAN",  "BR-DE-19", "BR-52"};

// Null and empty differ for the code: null leaves it absent and leads to BR-49, while "" is a
// present but unusual code and leads to BR-CL-16. An empty account list gives no transfers at all.
PaymentMeans means_with(const char* code, std::initializer_list<const char*> accounts) {
  PaymentMeans means;
  if (code) means.code = code;
  for (const char* account : accounts) {
    CreditTransfer transfer;
    // A null account still produces a transfer, one that carries just the account name; BR-61 must
    // treat it like no account.
    if (account) transfer.iban = account;
    transfer.account_name = "Lieferant GmbH";
    means.transfers.push_back(transfer);
  }
  return means;
}

// The rule name is a parameter because the same fault is called "IBAN" or, under XRechnung,
// "BR-DE-19", with unchanged text. The message quotes the account as written in the invoice.
Finding bad_iban(const std::string& rule, const std::string& iban) {
  return finding(Severity::error, rule, Layer::format, "BT-84",
                 "IBAN „" + iban + "“ ist ungültig (Prüfsumme).");
}

// Shared by the two cases without a usable account, whether the transfers are missing or merely
// lack an IBAN.
const Finding kNoAccount = finding(Severity::error, "BR-61", Layer::mandatory_terms, "BT-84",
                                   "Überweisung angegeben, aber keine Kontokennung/IBAN (BT-84).");

// DE89 3704 0044 0532 0130 00 with its last digit changed.
constexpr const char* kWrongIban = "DE89370400440532013001";

// The line rule tests have a type of the same name; the unnamed namespace keeps the two apart when
// both are linked into one program.
struct Case {
  const char* name;
  std::function<void(InvoiceModel&)> change;
  std::vector<Finding> expected;
};

TEST(PaymentRulesTest, Table) {
  const Case cases[] = {
      {"clean invoice", [](InvoiceModel&) {}, {}},
      {"valid IBAN written in groups",
       [](InvoiceModel& m) {
         // The spaces must be ignored by the checksum test, otherwise this correct number would be
         // reported.
         m.payment.means = {means_with("58", {"DE89 3704 0044 0532 0130 00"})};
       },
       {}},
      {"no code: BR-49 only, an IBAN-shaped account is still checked",
       [](InvoiceModel& m) {
         // Without a code, shape decides: the first account looks like an IBAN and fails its
         // checksum, the ten digits do not and are left alone. BR-CL-16 stays quiet, since there
         // is no code to call unusual.
         m.payment.means = {means_with(nullptr, {kWrongIban, "1234567890"})};
       },
       {finding(Severity::error, "BR-49", Layer::mandatory_terms, "BT-81",
                "Zahlungsart-Code fehlt."),
        bad_iban("IBAN", kWrongIban)}},
      {"empty and lower-case codes are unusual, ZZZ is not",
       [](InvoiceModel& m) {
         // Three means in one invoice are judged one by one. The comparison is case-sensitive, so
         // "zzz" is reported although "ZZZ" is accepted. None has a transfer, and none of these
         // codes demands one.
         m.payment.means = {means_with("", {}), means_with("zzz", {}), means_with("ZZZ", {})};
       },
       {finding(Severity::warning, "BR-CL-16", Layer::code_lists, "BT-81",
                "Zahlungsart-Code „“ ist ungewöhnlich (UNTDID 4461)."),
        finding(Severity::warning, "BR-CL-16", Layer::code_lists, "BT-81",
                "Zahlungsart-Code „zzz“ ist ungewöhnlich (UNTDID 4461).")}},
      {"credit transfer without transfers",
       [](InvoiceModel& m) { m.payment.means = {means_with("30", {})}; },
       {kNoAccount}},
      {"credit transfer whose transfers carry only an account name",
       [](InvoiceModel& m) { m.payment.means = {means_with("30", {nullptr})}; },
       {kNoAccount}},
      {"code 58 checks a ten-digit account as IBAN",
       [](InvoiceModel& m) { m.payment.means = {means_with("58", {"1234567890"})}; },
       {bad_iban("IBAN", "1234567890")}},
      {"code 30 leaves a ten-digit account alone",
       [](InvoiceModel& m) { m.payment.means = {means_with("30", {"1234567890"})}; },
       {}},
      {"code 42 with an IBAN-shaped account",
       [](InvoiceModel& m) { m.payment.means = {means_with("42", {kWrongIban})}; },
       {bad_iban("IBAN", kWrongIban)}},
      {"XRechnung names the transfer IBAN error BR-DE-19",
       [](InvoiceModel& m) {
         // The account and code are those of the case before, so the standard alone changes the
         // rule name.
         m.format.standard = Standard::xrechnung;
         m.payment.means = {means_with("42", {kWrongIban})};
       },
       {bad_iban("BR-DE-19", kWrongIban)}},
      {"14 characters are no IBAN shape",
       [](InvoiceModel& m) { m.payment.means = {means_with("42", {"DE890000000001"})}; },
       {}},
      {"invalid debited account is a warning, also under XRechnung",
       [](InvoiceModel& m) {
         // Set to show that the renaming to BR-DE-19 applies to the transfer account (BT-84) and
         // not to the debited one (BT-91), which keeps the name "IBAN" and is only a warning.
         m.format.standard = Standard::xrechnung;
         PaymentMeans means;
         // This code does not call for a transfer account, so the empty transfer list raises no
         // BR-61.
         means.code = "59";
         means.debited_account = "12345";
         m.payment.means = {means};
       },
       {finding(Severity::warning, "IBAN", Layer::format, "BT-91",
                "Belastete IBAN „12345“ ist ungültig (Prüfsumme).")}},
      {"two attachments without reference",
       [](InvoiceModel& m) {
         InvoiceAttachment named;
         named.id = "Anlage 1";
         // The one with an id stands between two without, so the rule must go on after a match and
         // report each. The two findings are identical because the message names no position.
         m.attachments = {InvoiceAttachment{}, named, InvoiceAttachment{}};
       },
       {finding(Severity::error, "BR-52", Layer::mandatory_terms, "BT-122",
                "Anlage ohne Referenz (BT-122)."),
        finding(Severity::error, "BR-52", Layer::mandatory_terms, "BT-122",
                "Anlage ohne Referenz (BT-122).")}},
  };
  for (const Case& c : cases) {
    InvoiceModel m = clean_model();
    c.change(m);
    // Other rules run as well and may react to the changed model; their findings are dropped here.
    const auto got = testing::with_rules(testing::run_rules(m), kPaymentRules);
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

}  // namespace
}  // namespace fakturo
