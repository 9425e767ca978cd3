// The German national rules of XRechnung 3.0 that the system applies itself.
#include <unordered_set>

#include "base/text_template.hpp"
#include "base/unicode.hpp"
#include "base/white_space.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/plausibility/identifiers.hpp"
#include "invoice_terms.hpp"
#include "rule_run.hpp"

namespace fakturo::plausibility_detail {
namespace {

using base::fill;

// One mandatory term as data; field returns a reference into the model, so reading a term copies
// no text.
struct RequiredTerm {
  std::string_view rule;
  std::string_view bt;
  std::string_view label;
  const OptText& (*field)(const InvoiceModel&);
};

// The row order is the order in which the missing terms appear among the findings.
constexpr RequiredTerm kSellerAndBuyerTerms[] = {
    {"BR-DE-3", "BT-37", "Ort des Verkäufers",
     [](const InvoiceModel& m) -> const OptText& { return m.seller.address.city; }},
    {"BR-DE-4", "BT-38", "PLZ des Verkäufers",
     [](const InvoiceModel& m) -> const OptText& { return m.seller.address.postcode; }},
    {"BR-DE-5", "BT-41", "Kontaktperson des Verkäufers",
     [](const InvoiceModel& m) -> const OptText& { return m.seller.contact.name; }},
    {"BR-DE-6", "BT-42", "Telefonnummer des Verkäufers",
     [](const InvoiceModel& m) -> const OptText& { return m.seller.contact.phone; }},
    {"BR-DE-7", "BT-43", "E-Mail-Adresse des Verkäufers",
     [](const InvoiceModel& m) -> const OptText& { return m.seller.contact.email; }},
    {"BR-DE-8", "BT-52", "Ort des Käufers",
     [](const InvoiceModel& m) -> const OptText& { return m.buyer.address.city; }},
    {"BR-DE-9", "BT-53", "PLZ des Käufers",
     [](const InvoiceModel& m) -> const OptText& { return m.buyer.address.postcode; }},
};

// The hint of BR-DE-17 spells out the same codes by hand, so a change here has to be made there
// too.
constexpr std::string_view kInvoiceTypes[] = {"326", "380", "384", "389",
                                              "381", "875", "876", "877"};

// All VAT categories but O (not subject to VAT) ask for a tax identifier of the seller.
constexpr std::string_view kTaxedCategories[] = {"S", "Z", "E", "AE", "K", "G", "L", "M"};

bool is_one_of(std::string_view value, const auto& list) {
  for (std::string_view entry : list)
    if (entry == value) return true;
  return false;
}

// Presence alone counts, so a delivery address with nothing but a country already makes its city
// and postcode mandatory.
bool has_any_postal_field(const Address& a) {
  return a.line1 || a.line2 || a.line3 || a.city || a.postcode || a.country;
}

// Each comparison adds 0 or 1, so "+49 30 12" gives 6. The plain range test also copes with the
// bytes of UTF-8 text, which may be negative as char and must not be passed to std::isdigit.
int count_digits(std::string_view text) {
  int n = 0;
  for (char c : text) n += c >= '0' && c <= '9';
  return n;
}

// A structured payment terms line: "#SKONTO#…#" or "#VERZUG#…#".
bool is_structured_terms_line(std::string_view line) {
  // Looks at the frame only, the upper-case keyword in front and the "#" at the end; the fields
  // between them are not parsed.
  return line.size() >= 8 && (line.starts_with("#SKONTO#") || line.starts_with("#VERZUG#")) &&
         line.ends_with('#');
}

// Once a text opens with "#", each of its non-empty lines must be structured.
// "#SKONTO#TAGE=14#PROZENT=2.00#" followed by a line "Danke" raises one finding, for "Danke"; with
// the two lines swapped the text counts as free text and raises none.
void check_payment_terms(RuleRun& run) {
  for (const std::string& terms : run.model.payment.terms) {
    // Free text is not examined; only a text that opens like structured terms.
    if (!base::trim_leading_white_space(terms).starts_with('#')) continue;
    std::string_view rest = terms;
    while (true) {
      // On the last line end is npos, and substr then takes all that is left.
      const size_t end = rest.find('\n');
      // Trimming also drops the carriage return of a CR LF separator.
      const std::string_view line = base::trim_white_space(rest.substr(0, end));
      if (!line.empty() && !is_structured_terms_line(line))
        run.raise(kError, "BR-DE-18", kLayerXRechnung, "BT-20",
                  fill("Skonto-Angabe „{}“ entspricht nicht dem Format "
                       "#SKONTO#TAGE=n#PROZENT=x.xx#.",
                       {value_excerpt(line)}));
      // Must come before the next step: npos + 1 wraps to 0, nothing would be removed and the loop
      // would never end.
      if (end == std::string_view::npos) break;
      // A text that ends in a line feed leaves an empty rest, which the next pass ignores.
      rest.remove_prefix(end + 1);
    }
  }
}

// Names are compared in lower case, so "Anlage.pdf" and "anlage.PDF" collide. The first holder of
// a name is not reported but each repeat is: three equal names give two findings.
void check_attachment_names(RuleRun& run) {
  std::unordered_set<std::string> seen;
  for (const InvoiceAttachment& attachment : run.model.attachments) {
    if (!attachment.filename) continue;
    if (!seen.insert(base::to_lower(*attachment.filename)).second)
      run.raise(kError, "BR-DE-22", kLayerXRechnung, "BT-125",
                fill("Dateiname „{}“ der Anlagen ist nicht eindeutig.",
                     {value_excerpt(*attachment.filename)}));
  }
}

// The payment data that each kind of payment means needs.
void check_payment_means_data(RuleRun& run) {
  const Payment& payment = run.model.payment;
  const auto error = [&](std::string_view rule, std::string_view bt, std::string_view message) {
    run.raise_fixed(kError, rule, kLayerXRechnung, bt, message);
  };
  for (const PaymentMeans& means : payment.means) {
    // Without a code the kind of payment is unknown, so no particular data can be demanded.
    if (!means.code) continue;
    const std::string& code = *means.code;
    if (code == "30" || code == "58") {
      if (means.transfers.empty())
        error("BR-DE-23-a", "BG-17",
              "Zahlungsart Überweisung, aber keine Überweisungsdaten (BG-17).");
    } else if (code == "48" || code == "54" || code == "55") {
      if (!means.card_number)
        error("BR-DE-24-a", "BG-18", "Zahlungsart Karte, aber keine Kartendaten (BG-18).");
    } else if (code == "59") {
      // The tests overlap: with neither mandate nor account, both BR-DE-25-a and BR-DE-31 are
      // raised.
      if (!means.mandate_id && !means.debited_account)
        error("BR-DE-25-a", "BG-19",
              "Zahlungsart SEPA-Lastschrift, aber keine Lastschriftdaten (BG-19).");
      // The creditor ID belongs to the payment as a whole, so its absence is reported again for
      // each direct debit entry.
      if (!payment.creditor_id)
        error("BR-DE-30", "BT-90", "SEPA-Lastschrift: Gläubiger-ID (BT-90) fehlt.");
      if (!means.debited_account)
        error("BR-DE-31", "BT-91", "SEPA-Lastschrift: belastetes Konto (BT-91) fehlt.");
    }
  }
}

}  // namespace

// The checks do not depend on one another and none ends the run early, so their order only decides
// the order of the findings. The stage table calls this for the XRechnung standard only.
void check_xrechnung_rules(RuleRun& run) {
  const InvoiceModel& m = run.model;
  const auto error = [&](std::string_view rule, std::string_view bt, std::string_view message) {
    run.raise_fixed(kError, rule, kLayerXRechnung, bt, message);
  };

  if (m.payment.means.empty()) error("BR-DE-1", "BG-16", "Zahlungsanweisungen (BG-16) fehlen.");
  const Contact& contact = m.seller.contact;
  // Comes on top of the single contact terms: a seller without any contact data gets BR-DE-2 as
  // well as BR-DE-5, BR-DE-6 and BR-DE-7.
  if (!contact.name && !contact.phone && !contact.email)
    error("BR-DE-2", "BG-6", "Kontaktdaten des Verkäufers (BG-6) fehlen.");
  for (const RequiredTerm& t : kSellerAndBuyerTerms)
    if (is_missing(t.field(m))) run.raise_missing(t.rule, kLayerXRechnung, t.bt, t.label);

  const Address& delivery = m.delivery.address;
  // An invoice without a delivery address is not asked for one; only an address that has been
  // started must be complete.
  if (has_any_postal_field(delivery)) {
    if (is_missing(delivery.city))
      run.raise_missing("BR-DE-10", kLayerXRechnung, "BT-77", "Ort der Lieferanschrift");
    if (is_missing(delivery.postcode))
      run.raise_missing("BR-DE-11", kLayerXRechnung, "BT-78", "PLZ der Lieferanschrift");
  }
  if (is_missing(m.buyer_reference))
    run.raise_missing("BR-DE-15", kLayerXRechnung, "BT-10", "Käuferreferenz / Leitweg-ID");

  // Collected into one flag so that several taxed entries lead to a single BR-DE-16 finding.
  bool taxed = false;
  for (const VatBreakdown& entry : m.vat)
    taxed = taxed || (entry.category && is_one_of(*entry.category, kTaxedCategories));
  if (taxed && !seller_tax_id_present(m))
    error("BR-DE-16", "BT-31",
          "USt-IdNr. oder Steuernummer des Verkäufers (bzw. Steuervertreter) fehlt.");

  // Only a code that is present is judged here; an absent one raises nothing in this stage.
  if (m.type_code && !is_one_of(*m.type_code, kInvoiceTypes))
    run.raise(
        kError, "BR-DE-17", kLayerXRechnung, "BT-3",
        fill("Rechnungsart „{}“ ist in XRechnung nicht zulässig.", {value_excerpt(*m.type_code)}),
        "Zulässig: 326, 380, 384, 389, 381, 875, 876, 877");

  check_payment_terms(run);
  check_attachment_names(run);
  check_payment_means_data(run);

  // An absent type code compares unequal to "384", so no separate presence test is needed.
  if (m.type_code == "384" && m.preceding.empty())
    run.raise_fixed(
        kWarning, "BR-DE-26", kLayerXRechnung, "BG-3",
        "Korrekturrechnung (384) ohne Verweis auf die vorausgegangene Rechnung (BG-3).");
  // An absent number was already reported as BR-DE-6, so only a present one is examined, and with
  // a warning: "12" is reported, "123" is not.
  if (contact.phone && count_digits(*contact.phone) < 3)
    run.raise(kWarning, "BR-DE-27", kLayerXRechnung, "BT-42",
              fill("Telefonnummer „{}“ enthält weniger als drei Ziffern.",
                   {value_excerpt(*contact.phone)}));
  if (contact.email && !is_plausible_email(*contact.email))
    run.raise(kWarning, "BR-DE-28", kLayerXRechnung, "BT-43",
              fill("E-Mail-Adresse „{}“ ist ungültig.", {value_excerpt(*contact.email)}));

  // Only the presence of the two electronic addresses is required here; their content is not
  // looked at.
  if (!m.seller.endpoint)
    error("BR-DE-XR-34", "BT-34",
          "Elektronische Adresse des Verkäufers (BT-34) ist in XRechnung 3.0 Pflicht.");
  if (!m.buyer.endpoint)
    error("BR-DE-XR-49", "BT-49",
          "Elektronische Adresse des Käufers (BT-49) ist in XRechnung 3.0 Pflicht.");
}

}  // namespace fakturo::plausibility_detail
