// The German national rules of XRechnung.
#include <gtest/gtest.h>

#include <functional>

#include "plausibility_fixture.hpp"

namespace fakturo {
namespace {

using testing::describe;
using testing::finding;

// The table's first case requires that this model raises nothing in the XRechnung layer, so every
// finding in the later cases comes from their own change.
InvoiceModel xrechnung_model() {
  InvoiceModel m = testing::clean_model();
  m.format.standard = Standard::xrechnung;
  m.format.version = "3.0";
  m.format.customization_id =
      "urn:cen.eu:en16931:2017#compliant#urn:xeinkauf.de:kosit:xrechnung_3.0";
  return m;
}

// Selects by layer and not by the "BR-DE-" prefix: BR-DE-14, for instance, is raised in Layer::vat
// and does not show up here.
bool is_xrechnung_rule(const Finding& f) { return f.layer == Layer::xrechnung; }

// Keeps the order in which run_rules returned the findings, which the table compares too. Findings
// of other layers are dropped, so a case may disturb totals or the VAT breakdown without having to
// expect the consequences.
std::vector<Finding> xrechnung_findings(const InvoiceModel& m) {
  std::vector<Finding> out;
  for (const Finding& f : testing::run_rules(m))
    if (is_xrechnung_rule(f)) out.push_back(f);
  return out;
}

// Covers errors without a hint; the warnings and BR-DE-17 with its list of permitted codes use
// finding directly.
Finding xr(const char* rule, const char* bt, const std::string& message) {
  return finding(Severity::error, rule, Layer::xrechnung, bt, message);
}

// Expects one finding per offending line of the payment terms, quoting that line alone and not the
// whole term.
Finding skonto(const std::string& line) {
  return xr(
      "BR-DE-18", "BT-20",
      "Skonto-Angabe „" + line + "“ entspricht nicht dem Format #SKONTO#TAGE=n#PROZENT=x.xx#.");
}

// Only the code is set. The missing transfer, card or direct debit data is what the payment cases
// are about.
PaymentMeans means(const char* code) {
  PaymentMeans p;
  p.code = code;
  return p;
}

// A null filename leaves the name unset, which is not the same as an empty name.
InvoiceAttachment named(const char* id, const char* filename) {
  InvoiceAttachment a;
  a.id = id;
  if (filename) a.filename = filename;
  return a;
}

struct Case {
  const char* name;
  std::function<void(InvoiceModel&)> change;
  std::vector<Finding> expected;
};

// Findings are compared in order, so the case with all required terms missing also fixes the
// sequence of the rules.
TEST(XRechnungRulesTest, Table) {
  const Case cases[] = {
      {"complete XRechnung invoice", [](InvoiceModel&) {}, {}},
      {"every required term missing, in rule order",
       [](InvoiceModel& m) {
         m.payment.means.clear();
         // An empty contact is reported four times: once for the group BG-6 and once each for
         // person, phone and e-mail address.
         m.seller.contact = {};
         // A city of blanks only counts as missing, just like the unset ones below.
         m.seller.address.city = " ";
         m.seller.address.postcode.reset();
         m.buyer.address.city.reset();
         m.buyer.address.postcode.reset();
         m.buyer_reference.reset();
         m.seller.endpoint.reset();
         m.buyer.endpoint.reset();
       },
       {xr("BR-DE-1", "BG-16", "Zahlungsanweisungen (BG-16) fehlen."),
        xr("BR-DE-2", "BG-6", "Kontaktdaten des Verkäufers (BG-6) fehlen."),
        xr("BR-DE-3", "BT-37", "Ort des Verkäufers (BT-37) fehlt."),
        xr("BR-DE-4", "BT-38", "PLZ des Verkäufers (BT-38) fehlt."),
        xr("BR-DE-5", "BT-41", "Kontaktperson des Verkäufers (BT-41) fehlt."),
        xr("BR-DE-6", "BT-42", "Telefonnummer des Verkäufers (BT-42) fehlt."),
        xr("BR-DE-7", "BT-43", "E-Mail-Adresse des Verkäufers (BT-43) fehlt."),
        xr("BR-DE-8", "BT-52", "Ort des Käufers (BT-52) fehlt."),
        xr("BR-DE-9", "BT-53", "PLZ des Käufers (BT-53) fehlt."),
        xr("BR-DE-15", "BT-10", "Käuferreferenz / Leitweg-ID (BT-10) fehlt."),
        xr("BR-DE-XR-34", "BT-34",
           "Elektronische Adresse des Verkäufers (BT-34) ist in XRechnung 3.0 Pflicht."),
        xr("BR-DE-XR-49", "BT-49",
           "Elektronische Adresse des Käufers (BT-49) ist in XRechnung 3.0 Pflicht.")}},
      {"delivery address with only a country",
       [](InvoiceModel& m) { m.delivery.address.country = "DE"; },
       {xr("BR-DE-10", "BT-77", "Ort der Lieferanschrift (BT-77) fehlt."),
        xr("BR-DE-11", "BT-78", "PLZ der Lieferanschrift (BT-78) fehlt.")}},
      {"delivery address with only a subdivision counts as none",
       [](InvoiceModel& m) { m.delivery.address.subdivision = "Bayern"; },
       {}},
      {"structured payment terms",
       [](InvoiceModel& m) {
         // A term without any "#" line, such as "Zahlbar sofort", is free text and passes. Once a
         // term has such a line, every line that is not blank must fit the format: the second term
         // lacks the closing "#", and the fifth is reported only for its plain second line.
         // Leading blanks, CRLF, trailing empty lines and #VERZUG# lines are accepted.
         m.payment.terms = {
             "#SKONTO#TAGE=14#PROZENT=2.00#",
             "#SKONTO#TAGE=14#PROZENT=2.00",
             "Zahlbar sofort",
             "  #SKONTO#TAGE=7#PROZENT=3.00#\r\n#VERZUG#TAGE=30#PROZENT=5.00#\r\n\r\n",
             "#SKONTO#TAGE=14#PROZENT=2.00#\nZahlbar ohne Abzug",
             "#"};
       },
       {skonto("#SKONTO#TAGE=14#PROZENT=2.00"), skonto("Zahlbar ohne Abzug"), skonto("#")}},
      {"attachment names compared without case",
       [](InvoiceModel& m) {
         // The first use of a name is not reported, but each later one is, quoted as written:
         // three spellings of one name give two findings. The attachment without a filename takes
         // no part in the comparison.
         m.attachments = {named("1", "Rechnung.pdf"), named("2", nullptr),
                          named("3", "rechnung.PDF"), named("4", "Lieferschein.pdf"),
                          named("5", "RECHNUNG.pdf")};
       },
       {xr("BR-DE-22", "BT-125", "Dateiname „rechnung.PDF“ der Anlagen ist nicht eindeutig."),
        xr("BR-DE-22", "BT-125", "Dateiname „RECHNUNG.pdf“ der Anlagen ist nicht eindeutig.")}},
      {"direct debit without any of its data",
       [](InvoiceModel& m) { m.payment.means = {means("59")}; },
       {xr("BR-DE-25-a", "BG-19",
           "Zahlungsart SEPA-Lastschrift, aber keine Lastschriftdaten (BG-19)."),
        xr("BR-DE-30", "BT-90", "SEPA-Lastschrift: Gläubiger-ID (BT-90) fehlt."),
        xr("BR-DE-31", "BT-91", "SEPA-Lastschrift: belastetes Konto (BT-91) fehlt.")}},
      {"direct debit with mandate, creditor and account",
       [](InvoiceModel& m) {
         // Supplies what the previous case lacks. The mandate and the debited account belong to
         // the payment means, whereas the creditor id belongs to the payment as a whole.
         PaymentMeans p = means("59");
         p.mandate_id = "M-1";
         p.debited_account = "DE89370400440532013000";
         m.payment.means = {p};
         m.payment.creditor_id = "DE98ZZZ09999999999";
       },
       {}},
      {"transfer without transfer data, card without card, a three-character code",
       [](InvoiceModel& m) {
         // Codes are compared as text: "58" asks for transfer data and "54" for card data, but
         // "058" is not taken for 58 and raises nothing.
         m.payment.means = {means("58"), means("54"), means("058")};
       },
       {xr("BR-DE-23-a", "BG-17", "Zahlungsart Überweisung, aber keine Überweisungsdaten (BG-17)."),
        xr("BR-DE-24-a", "BG-18", "Zahlungsart Karte, aber keine Kartendaten (BG-18).")}},
      {"invoice type 383 is not allowed in XRechnung",
       [](InvoiceModel& m) { m.type_code = "383"; },
       {finding(Severity::error, "BR-DE-17", Layer::xrechnung, "BT-3",
                "Rechnungsart „383“ ist in XRechnung nicht zulässig.",
                "Zulässig: 326, 380, 384, 389, 381, 875, 876, 877")}},
      {"credit note 381 is", [](InvoiceModel& m) { m.type_code = "381"; }, {}},
      {"corrected invoice without preceding invoice",
       [](InvoiceModel& m) { m.type_code = "384"; },
       {finding(Severity::warning, "BR-DE-26", Layer::xrechnung, "BG-3",
                "Korrekturrechnung (384) ohne Verweis auf die vorausgegangene Rechnung (BG-3).")}},
      {"phone with two digits and an implausible e-mail address",
       [](InvoiceModel& m) {
         // Only digits count towards the minimum of three: "+49 ()" has two, while "+49 (0)" in
         // the next case has exactly three. The e-mail address has an "@", but no dot in its
         // domain.
         m.seller.contact.phone = "+49 ()";
         m.seller.contact.email = "erika@lieferant";
       },
       {finding(Severity::warning, "BR-DE-27", Layer::xrechnung, "BT-42",
                "Telefonnummer „+49 ()“ enthält weniger als drei Ziffern."),
        finding(Severity::warning, "BR-DE-28", Layer::xrechnung, "BT-43",
                "E-Mail-Adresse „erika@lieferant“ ist ungültig.")}},
      // Three digits, however few for a number, are what the rule asks for.
      {"phone with three digits", [](InvoiceModel& m) { m.seller.contact.phone = "+49 (0)"; }, {}},
      {"missing phone: BR-DE-6, not BR-DE-27",
       [](InvoiceModel& m) { m.seller.contact.phone.reset(); },
       {xr("BR-DE-6", "BT-42", "Telefonnummer des Verkäufers (BT-42) fehlt.")}},
      {"taxed categories without seller tax identifier: raised once",
       [](InvoiceModel& m) {
         m.seller.vat_id.reset();
         // The model now holds an S and a Z entry, both of which call for a seller tax identifier,
         // yet BR-DE-16 is expected once per invoice and not once per entry.
         m.vat.push_back(VatBreakdown{"0", "0", "Z", "0", {}, {}});
       },
       {xr("BR-DE-16", "BT-31",
           "USt-IdNr. oder Steuernummer des Verkäufers (bzw. Steuervertreter) fehlt.")}},
      {"only category O needs no seller tax identifier",
       [](InvoiceModel& m) {
         m.seller.vat_id.reset();
         // Replaces the whole list, because a remaining S entry would still require the
         // identifier.
         m.vat = {VatBreakdown{"20.00", "0", "O", {}, "Nicht steuerbar", {}}};
       },
       {}},
  };
  for (const Case& c : cases) {
    // A new model for each case, so no change carries over into the next one.
    InvoiceModel m = xrechnung_model();
    c.change(m);
    const auto got = xrechnung_findings(m);
    EXPECT_EQ(got, c.expected) << c.name << "\ngot:" << describe(got)
                               << "\nexpected:" << describe(c.expected);
  }
}

TEST(XRechnungRulesTest, OtherStandardsRaiseNone) {
  InvoiceModel m = xrechnung_model();
  // Version and customization id still name XRechnung, so the test shows that the standard field
  // alone switches these rules on. The edits below break several of them at once, among them
  // payment data, contact, buyer reference and invoice type.
  m.format.standard = Standard::en16931;
  m.payment.means = {means("59")};
  m.seller.contact = {};
  m.buyer_reference.reset();
  m.type_code = "383";
  m.payment.terms = {"#SKONTO#"};
  m.seller.endpoint.reset();
  EXPECT_EQ(xrechnung_findings(m), std::vector<Finding>{});
}

}  // namespace
}  // namespace fakturo
