// Payment instructions with their accounts, and the references of attachments.
#include "base/text_template.hpp"
#include "code_lists.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/plausibility/identifiers.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_credit_transfer_code(const OptText& code) { return code == "30" || code == "58"; }

// Whether a transfer account is taken for an IBAN: one that looks like an IBAN, or any account
// under code 58 (SEPA credit transfer). A short or numeric account under another code is a
// national account number and has no IBAN check digits.
bool due_for_iban_check(std::string_view account, const OptText& code) {
  if (code == "58") return true;
  return account.size() > 14 && is_ascii_letter(account[0]) && is_ascii_letter(account[1]);
}

}  // namespace

void check_payment_and_attachments(RuleRun& run) {
  const std::string_view iban_rule = run.switches.xrechnung_rules ? "BR-DE-19" : "IBAN";
  for (const PaymentMeans& means : run.model.payment.means) {
    if (!means.code)
      run.raise_fixed(kError, "BR-49", kLayerMandatory, "BT-81", "Zahlungsart-Code fehlt.");
    else if (!is_payment_means_code(*means.code))
      run.raise(kWarning, "BR-CL-16", kLayerCodeLists, "BT-81",
                fill("Zahlungsart-Code „{}“ ist ungewöhnlich (UNTDID 4461).",
                     {value_excerpt(*means.code)}));

    bool has_iban = false;
    for (const CreditTransfer& transfer : means.transfers) has_iban |= transfer.iban.has_value();
    if (is_credit_transfer_code(means.code) && !has_iban)
      run.raise_fixed(kError, "BR-61", kLayerMandatory, "BT-84",
                      "Überweisung angegeben, aber keine Kontokennung/IBAN (BT-84).");

    for (const CreditTransfer& transfer : means.transfers) {
      if (transfer.iban && due_for_iban_check(*transfer.iban, means.code) &&
          !is_valid_iban(*transfer.iban))
        run.raise(kError, iban_rule, kLayerFormat, "BT-84",
                  fill("IBAN „{}“ ist ungültig (Prüfsumme).", {value_excerpt(*transfer.iban)}));
    }
    if (means.debited_account && !is_valid_iban(*means.debited_account))
      run.raise(kWarning, "IBAN", kLayerFormat, "BT-91",
                fill("Belastete IBAN „{}“ ist ungültig (Prüfsumme).",
                     {value_excerpt(*means.debited_account)}));
  }

  for (const InvoiceAttachment& attachment : run.model.attachments)
    if (!attachment.id)
      run.raise_fixed(kError, "BR-52", kLayerMandatory, "BT-122", "Anlage ohne Referenz (BT-122).");
}

}  // namespace fakturo::plausibility_detail
