/*
 * Checks how UBL invoices and credit notes are read into the model, using small XML bodies written
 * in each test. A body is wrapped in a root element with its namespaces, parsed and read, and the
 * test then looks at two results: the typed members of the model and the flat list of fields in
 * reading order. The two differ on purpose in places, since some values reach the model without a
 * field, so most tests compare both. The last tests cover the context of line fields and the limit
 * on nested sub-lines.
 */
#include "fakturo/reading/ubl_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/sha256.hpp"
#include "base/white_space.hpp"
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

// Builds a whole document around the body and declares the cac and cbc prefixes, without which the
// bodies would not parse. A root other than "CreditNote" gets the invoice namespace. The
// attributes use single quotes, so the C++ literals need no escapes.
std::string ubl(const std::string& body, const std::string& root = "Invoice") {
  const std::string ns = root == "CreditNote" ? "CreditNote-2" : "Invoice-2";
  return "<" + root + " xmlns='urn:oasis:names:specification:ubl:schema:xsd:" + ns +
         "' xmlns:cac='urn:oasis:names:specification:ubl:schema:xsd:"
         "CommonAggregateComponents-2' xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:"
         "CommonBasicComponents-2'>" +
         body + "</" + root + ">";
}

// Takes the same path for each test: parse, read from the root element, move the fields over.
// Since it returns a value it cannot use ASSERT, so a failed parse is reported by EXPECT and an
// empty model goes back to the caller.
InvoiceModel read(const std::string& xml) {
  auto doc = parse_xml(xml);
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error());
  InvoiceModel model;
  if (!doc.ok()) return model;
  FieldCollector fc;
  read_ubl((*doc)->document_element(), fc, model);
  // The collector marks fields with the context of the line being read. A context still set at the
  // end would mean that a line did not restore it, and that later header fields would carry its
  // position.
  EXPECT_FALSE(fc.context);
  // read_ubl leaves the fields in the collector, so without this move the model's own list would
  // stay empty.
  model.fields = std::move(fc.fields);
  return model;
}

// "bt=value" of every field, in order.
std::vector<std::string> fields(const InvoiceModel& m) {
  std::vector<std::string> out;
  // An identifier's scheme is already part of the field's value, after two blanks, which is why
  // expected texts below look like "BT-29=4000001000005  [0088]".
  for (const InvoiceField& f : m.fields) out.push_back(std::string(f.bt) + "=" + f.value);
  return out;
}

using Texts = std::vector<std::string>;

TEST(UblReader, CreditNoteElementNames) {
  // The root decides which element names count. The body mixes both sets, and the invoice names
  // hold the wrong values: type 380, quantity 9 and sub-line x must not show up in a credit note.
  const InvoiceModel cn =
      read(ubl("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode><cbc:InvoiceTypeCode>380"
               "</cbc:InvoiceTypeCode><cac:CreditNoteLine><cbc:ID>1</cbc:ID>"
               "<cbc:InvoicedQuantity>9</cbc:InvoicedQuantity>"
               "<cbc:CreditedQuantity unitCode='H87'>2</cbc:CreditedQuantity>"
               "<cac:SubCreditNoteLine><cbc:ID>1.1</cbc:ID></cac:SubCreditNoteLine>"
               "<cac:SubInvoiceLine><cbc:ID>x</cbc:ID></cac:SubInvoiceLine></cac:CreditNoteLine>",
               "CreditNote"));
  EXPECT_EQ(cn.type_code, "381");
  ASSERT_EQ(cn.lines.size(), 1u);
  EXPECT_EQ(cn.lines[0].quantity, "2");
  EXPECT_EQ(cn.lines[0].unit, "H87");
  ASSERT_EQ(cn.lines[0].sub_lines.size(), 1u);
  EXPECT_EQ(cn.lines[0].sub_lines[0].id, "1.1");
  // The unit H87 reaches the model but gets no field of its own, and the sub-line's id has the
  // same BT-126 as that of its parent.
  EXPECT_EQ(fields(cn), (Texts{"BT-3=381", "BT-126=1", "BT-129=2", "BT-126=1.1"}));

  // The reverse case: under an invoice root the credit note names are skipped, which leaves no
  // type code, no line and no field.
  const InvoiceModel inv =
      read(ubl("<cbc:CreditNoteTypeCode>381</cbc:CreditNoteTypeCode>"
               "<cac:CreditNoteLine><cbc:ID>1</cbc:ID></cac:CreditNoteLine>"));
  EXPECT_FALSE(inv.type_code);
  EXPECT_TRUE(inv.lines.empty());
  EXPECT_TRUE(inv.fields.empty());
}

TEST(UblReader, NoteSubjectCodes) {
  struct Case {
    const char* text;
    std::optional<std::string> subject;
    std::string note;
  };
  // The rows mark the limits of a subject code: one, two or three ASCII letters or digits between
  // two # signs are taken, while none, four, a hyphen or an umlaut are not. If there is no code,
  // the text stays whole, # signs included. "#AB#" gives a note with an empty text rather than no
  // note.
  const Case cases[] = {
      {"#ADU#Lieferung erfolgte am Montag", "ADU", "Lieferung erfolgte am Montag"},
      {"#ADUX#Text", std::nullopt, "#ADUX#Text"},
      {"#A-B#Text", std::nullopt, "#A-B#Text"},
      {"##Text", std::nullopt, "##Text"},
      {"#1#  Text ", "1", "Text"},
      {"#AB#", "AB", ""},
      {"#\xC3\x84#Text", std::nullopt, "#\xC3\x84#Text"},
      {"ADU#Text", std::nullopt, "ADU#Text"},
  };
  for (const Case& c : cases) {
    // The blank put before the text shows that trimming comes before the search for the first #;
    // otherwise no row would give a subject.
    const InvoiceModel m = read(ubl(std::string("<cbc:Note> ") + c.text + "</cbc:Note>"));
    ASSERT_EQ(m.notes.size(), 1u) << c.text;
    EXPECT_EQ(m.notes[0].subject, c.subject) << c.text;
    EXPECT_EQ(m.notes[0].text, c.note) << c.text;
    // The field keeps the whole (trimmed) text; no field for the subject.
    EXPECT_EQ(fields(m), Texts{"BT-22=" + std::string(base::trim_white_space(c.text))}) << c.text;
  }
  // A note of white space alone makes no entry, so "b" becomes the first note instead of the
  // second.
  const InvoiceModel blank = read(ubl("<cbc:Note>  \n </cbc:Note><cbc:Note>b</cbc:Note>"));
  ASSERT_EQ(blank.notes.size(), 1u);
  EXPECT_EQ(blank.notes[0].text, "b");
}

TEST(UblReader, ValuesStayAsWritten) {
  // The three dates have three notations, and all come back unchanged: the reader trims but
  // neither converts nor checks them, so later code must expect any text here.
  const InvoiceModel m = read(
      ubl("<cbc:ID> R-1 </cbc:ID><cbc:IssueDate>20240131</cbc:IssueDate>"
          "<cbc:TaxPointDate>2024-01-31</cbc:TaxPointDate><cbc:DueDate>31.01.2024</cbc:DueDate>"
          "<cbc:CustomizationID>  urn:cen.eu:en16931:2017 </cbc:CustomizationID>"));
  EXPECT_EQ(m.number, "R-1");
  EXPECT_EQ(m.issue_date, "20240131");
  EXPECT_EQ(m.tax_point_date, "2024-01-31");
  EXPECT_EQ(m.payment.due_date, "31.01.2024");
  EXPECT_EQ(m.format.customization_id, "urn:cen.eu:en16931:2017");
  // The raw form keeps its blanks next to the trimmed one, so a check can still see that the
  // identifier was written with extra white space.
  EXPECT_EQ(m.format.customization_id_raw, "  urn:cen.eu:en16931:2017 ");
  // A blank element and an absent one differ in the raw member alone: " " for the first, null for
  // the second. The trimmed member is null for both.
  const InvoiceModel empty_id = read(ubl("<cbc:CustomizationID> </cbc:CustomizationID>"));
  EXPECT_FALSE(empty_id.format.customization_id);
  EXPECT_EQ(empty_id.format.customization_id_raw, " ");
  EXPECT_FALSE(read(ubl("")).format.customization_id_raw);
}

TEST(UblReader, TaxTotals) {
  // The amount is written twice, once for the total with a currency and once for its subtotal
  // without. The first gives BT-110 or BT-111, the second BT-117.
  auto total = [](const char* cur, const char* amount) {
    return std::string("<cac:TaxTotal><cbc:TaxAmount currencyID='") + cur + "'>" + amount +
           "</cbc:TaxAmount><cac:TaxSubtotal><cbc:TaxAmount>" + amount +
           "</cbc:TaxAmount></cac:TaxSubtotal></cac:TaxTotal>";
  };
  const InvoiceModel eur = read(ubl("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>" +
                                    total("EUR", "19.00") + total("EUR", "20.00")));
  EXPECT_EQ(eur.totals.tax_total, "20.00");  // the last one wins
  // With no tax currency declared, the second total has nowhere else to go: it replaces the first
  // in the model, while the field list keeps 19.00 and 20.00.
  EXPECT_FALSE(eur.totals.tax_total_tax_currency);
  EXPECT_EQ(fields(eur),
            (Texts{"BT-5=EUR", "BT-110=19.00", "BT-117=19.00", "BT-110=20.00", "BT-117=20.00"}));
  // Subtotals are added up over all totals, not replaced like the amount.
  EXPECT_EQ(eur.vat.size(), 2u);

  const InvoiceModel usd =
      read(ubl("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
               "<cbc:TaxCurrencyCode>USD</cbc:TaxCurrencyCode>" +
               total("EUR", "19.00") + total("USD", "21.00")));
  EXPECT_EQ(usd.totals.tax_total, "19.00");
  EXPECT_EQ(usd.totals.tax_total_tax_currency, "21.00");
  // Index 4 comes after the two currency codes, the first total (BT-110) and its subtotal
  // (BT-117).
  EXPECT_EQ(usd.fields[4].bt, "BT-111");
  EXPECT_EQ(usd.vat.size(), 2u);  // the subtotals of the tax-currency total are read too

  // Tax currency equal to the invoice currency, or no currency attribute: BT-110.
  const InvoiceModel same = read(
      ubl("<cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
          "<cbc:TaxCurrencyCode>EUR</cbc:TaxCurrencyCode>" +
          total("EUR", "1") + "<cac:TaxTotal><cbc:TaxAmount>2</cbc:TaxAmount></cac:TaxTotal>"));
  // The second total has no currencyID and counts as one in the invoice currency, so its 2
  // replaces the 1.
  EXPECT_EQ(same.totals.tax_total, "2");
  EXPECT_FALSE(same.totals.tax_total_tax_currency);
  // Without an invoice currency an amount in the tax currency is BT-111.
  const InvoiceModel no_currency =
      read(ubl("<cbc:TaxCurrencyCode>USD</cbc:TaxCurrencyCode>" + total("USD", "3")));
  EXPECT_EQ(no_currency.totals.tax_total_tax_currency, "3");
}

// A seller with two identifiers: the one with scheme SEPA is the creditor identifier for direct
// debits, the other an ordinary seller identifier.
const std::string kSupplierSepa =
    "<cac:AccountingSupplierParty><cac:Party>"
    "<cac:PartyIdentification><cbc:ID schemeID='SEPA'>DE98ZZZ09999999999</cbc:ID>"
    "</cac:PartyIdentification>"
    "<cac:PartyIdentification><cbc:ID schemeID='0088'>4000001000005</cbc:ID>"
    "</cac:PartyIdentification></cac:Party></cac:AccountingSupplierParty>";

TEST(UblReader, CreditorIdentifier) {
  // The SEPA identifier moves to the payment and leaves the seller's list, so it is not reported
  // twice. The field list below shows that a creditor identifier taken from the seller gets no
  // BT-90.
  const InvoiceModel seller = read(ubl(kSupplierSepa));
  EXPECT_EQ(seller.payment.creditor_id, "DE98ZZZ09999999999");
  EXPECT_EQ(seller.seller.ids, (std::vector<Identifier>{{"4000001000005", "0088"}}));
  EXPECT_EQ(fields(seller), Texts{"BT-29=4000001000005  [0088]"});

  const InvoiceModel payee = read(
      ubl(kSupplierSepa +
          "<cac:PayeeParty><cac:PartyIdentification><cbc:ID schemeID='SEPA'>DE11ZZZ1</cbc:ID>"
          "</cac:PartyIdentification><cac:PartyIdentification><cbc:ID>P-7</cbc:ID>"
          "</cac:PartyIdentification><cac:PartyName><cbc:Name>Factor</cbc:Name></cac:PartyName>"
          "<cac:PartyLegalEntity><cbc:CompanyID schemeID='0002'>HRB 1</cbc:CompanyID>"
          "</cac:PartyLegalEntity></cac:PayeeParty>"));
  // With both present, the payee's creditor identifier replaces the seller's, and this one does
  // get a BT-90 field.
  EXPECT_EQ(payee.payment.creditor_id, "DE11ZZZ1");
  ASSERT_TRUE(payee.payee);
  EXPECT_EQ(payee.payee->name, "Factor");
  EXPECT_EQ(payee.payee->ids, (std::vector<Identifier>{{"P-7", std::nullopt}}));
  EXPECT_EQ(payee.payee->legal_id, (Identifier{"HRB 1", "0002"}));
  // The order is the reader's, not the document's: the name BT-59 comes before the identifiers,
  // though PartyName follows them in the XML.
  EXPECT_EQ(fields(payee), (Texts{"BT-29=4000001000005  [0088]", "BT-59=Factor", "BT-90=DE11ZZZ1",
                                  "BT-60=P-7", "BT-61=HRB 1  [0002]"}));
  // Without a PayeeParty element the payee is absent, not an empty record, so callers have to test
  // it before use.
  EXPECT_FALSE(read(ubl("")).payee);
}

TEST(UblReader, PaymentMeans) {
  // Three payment means with different content: the first has three accounts, the last of them
  // empty, the second a payment id and a mandate, the third a second payment id and a card.
  const std::string means =
      "<cac:PaymentMeans><cbc:PaymentMeansCode name='Überweisung'>58</cbc:PaymentMeansCode>"
      "<cac:PayeeFinancialAccount><cbc:ID>DE02120300000000202051</cbc:ID>"
      "<cbc:Name>Muster</cbc:Name><cac:FinancialInstitutionBranch><cbc:ID>BYLADEM1001</cbc:ID>"
      "</cac:FinancialInstitutionBranch></cac:PayeeFinancialAccount>"
      "<cac:PayeeFinancialAccount><cbc:ID>DE44500105175407324931</cbc:ID>"
      "<cac:FinancialInstitutionBranch><cbc:ID>INGDDEFFXXX</cbc:ID>"
      "</cac:FinancialInstitutionBranch></cac:PayeeFinancialAccount>"
      "<cac:PayeeFinancialAccount/></cac:PaymentMeans>"
      "<cac:PaymentMeans><cbc:PaymentMeansCode>59</cbc:PaymentMeansCode>"
      "<cbc:PaymentID>RF18</cbc:PaymentID>"
      "<cac:PaymentMandate><cbc:ID>M-1</cbc:ID><cac:PayerFinancialAccount><cbc:ID>DE75</cbc:ID>"
      "</cac:PayerFinancialAccount></cac:PaymentMandate></cac:PaymentMeans>"
      "<cac:PaymentMeans><cbc:PaymentMeansCode>48</cbc:PaymentMeansCode>"
      "<cbc:PaymentID>later</cbc:PaymentID><cac:CardAccount>"
      "<cbc:PrimaryAccountNumberID>1234</cbc:PrimaryAccountNumberID>"
      "<cbc:HolderName>A. Muster</cbc:HolderName></cac:CardAccount></cac:PaymentMeans>"
      "<cac:PaymentTerms><cbc:Note>14 Tage</cbc:Note><cbc:Note> </cbc:Note></cac:PaymentTerms>"
      "<cac:PaymentTerms><cbc:Note>Skonto</cbc:Note></cac:PaymentTerms>";
  const InvoiceModel m = read(ubl(means));
  const Payment& p = m.payment;
  ASSERT_EQ(p.means.size(), 3u);
  EXPECT_EQ(p.means[0].code, "58");
  EXPECT_EQ(p.means[0].text, "Überweisung");
  // The empty account element still makes an entry, so the number of transfers equals the number
  // of accounts in the XML. Its members are null, and it adds no field.
  ASSERT_EQ(p.means[0].transfers.size(), 3u);
  EXPECT_EQ(p.means[0].transfers[0].bic, "BYLADEM1001");
  EXPECT_EQ(p.means[0].transfers[0].account_name, "Muster");
  EXPECT_EQ(p.means[0].transfers[1].bic, "INGDDEFFXXX");  // every account its own BIC
  EXPECT_FALSE(p.means[0].transfers[2].iban);
  EXPECT_FALSE(p.means[0].transfers[2].bic);
  EXPECT_EQ(p.means[1].mandate_id, "M-1");
  EXPECT_EQ(p.means[1].debited_account, "DE75");
  EXPECT_EQ(p.means[2].card_number, "1234");
  EXPECT_EQ(p.means[2].card_holder, "A. Muster");
  EXPECT_EQ(p.remittance_info, "RF18");  // the first means with a payment id
  // The notes of both PaymentTerms elements end up in one list, and the blank note between them is
  // left out.
  EXPECT_EQ(p.terms, (Texts{"14 Tage", "Skonto"}));
  // Two values of the XML have no field: the name "Überweisung", which is kept in the model's
  // means, and the second payment id "later", which is dropped. The fields stay grouped by payment
  // means, so each BT-81 opens a new group.
  EXPECT_EQ(fields(m),
            (Texts{"BT-81=58", "BT-84=DE02120300000000202051", "BT-85=Muster", "BT-86=BYLADEM1001",
                   "BT-84=DE44500105175407324931", "BT-86=INGDDEFFXXX", "BT-81=59", "BT-83=RF18",
                   "BT-89=M-1", "BT-91=DE75", "BT-81=48", "BT-87=1234", "BT-88=A. Muster",
                   "BT-20=14 Tage", "BT-20=Skonto"}));
}

TEST(UblReader, Parties) {
  const InvoiceModel m = read(ubl(
      "<cac:AccountingSupplierParty><cac:Party><cac:PartyName><cbc:Name>Handel</cbc:Name>"
      "</cac:PartyName><cac:PartyTaxScheme><cbc:CompanyID>DE123</cbc:CompanyID><cac:TaxScheme>"
      "<cbc:ID>vat</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme><cac:PartyTaxScheme>"
      "<cbc:CompanyID>12/345</cbc:CompanyID><cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme>"
      "</cac:PartyTaxScheme><cac:Contact><cbc:Name>Anna</cbc:Name></cac:Contact>"
      "</cac:Party></cac:AccountingSupplierParty>"
      "<cac:AccountingCustomerParty><cac:Party><cac:PartyIdentification><cbc:ID schemeID='SEPA'>"
      "K-1</cbc:ID></cac:PartyIdentification><cac:PartyTaxScheme><cbc:CompanyID>FR1</cbc:CompanyID>"
      "<cac:TaxScheme><cbc:ID>FC</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>"
      "<cac:PartyTaxScheme><cbc:CompanyID>FR2</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID>"
      "</cac:TaxScheme></cac:PartyTaxScheme><cac:PartyLegalEntity><cbc:RegistrationName>Käufer"
      "</cbc:RegistrationName><cbc:CompanyLegalForm>GmbH</cbc:CompanyLegalForm>"
      "</cac:PartyLegalEntity></cac:Party></cac:AccountingCustomerParty>"));
  EXPECT_EQ(m.seller.name, "Handel");  // the trading name stands in for the missing legal name
  EXPECT_EQ(m.seller.trading_name, "Handel");
  // The scheme is written "vat" in lower case here, so the comparison must ignore case.
  EXPECT_EQ(m.seller.vat_id, "DE123");
  EXPECT_EQ(m.seller.tax_reg_id, "12/345");
  EXPECT_EQ(m.seller.contact.name, "Anna");
  EXPECT_EQ(m.buyer.ids, (std::vector<Identifier>{{"K-1", "SEPA"}}));  // only the seller skips
  // The buyer's numbers are chosen by scheme, not by position: FR1 comes first but has scheme FC,
  // which is not read for a buyer, so FR2 is the VAT id and FR1 is dropped.
  EXPECT_EQ(m.buyer.vat_id, "FR2");
  EXPECT_FALSE(m.buyer.tax_reg_id);
  EXPECT_EQ(m.buyer.name, "Käufer");
  // The body does hold a legal form, "GmbH". It is not read for the buyer and gives no field
  // either.
  EXPECT_FALSE(m.buyer.legal_info);
  // The buyer has an identifier with scheme SEPA too; it must not turn into the creditor
  // identifier.
  EXPECT_FALSE(m.payment.creditor_id);
  // The seller's name taken from the trading name lives in the model alone: the list has BT-28 but
  // no BT-27, because the document has no such element.
  EXPECT_EQ(fields(m), (Texts{"BT-28=Handel", "BT-31=DE123", "BT-32=12/345", "BT-41=Anna",
                              "BT-46=K-1  [SEPA]", "BT-48=FR2", "BT-44=Käufer"}));
}

TEST(UblReader, DeliveryTaxRepresentativeAndReferences) {
  const InvoiceModel m = read(ubl(
      "<cac:InvoicePeriod><cbc:StartDate>2024-01-01</cbc:StartDate>"
      "<cbc:DescriptionCode>35</cbc:DescriptionCode></cac:InvoicePeriod>"
      "<cac:OrderReference><cbc:ID>O-1</cbc:ID><cbc:SalesOrderID>S-1</cbc:SalesOrderID>"
      "</cac:OrderReference>"
      "<cac:BillingReference><cac:InvoiceDocumentReference><cbc:IssueDate>2023-01-01"
      "</cbc:IssueDate></cac:InvoiceDocumentReference></cac:BillingReference>"
      "<cac:BillingReference><cac:InvoiceDocumentReference><cbc:ID>R-0</cbc:ID>"
      "<cbc:IssueDate>2023-02-01</cbc:IssueDate></cac:InvoiceDocumentReference>"
      "</cac:BillingReference>"
      "<cac:DespatchDocumentReference><cbc:ID>D-1</cbc:ID></cac:DespatchDocumentReference>"
      "<cac:ReceiptDocumentReference><cbc:ID>W-1</cbc:ID></cac:ReceiptDocumentReference>"
      "<cac:OriginatorDocumentReference><cbc:ID>T-1</cbc:ID></cac:OriginatorDocumentReference>"
      "<cac:ContractDocumentReference><cbc:ID>V-1</cbc:ID></cac:ContractDocumentReference>"
      "<cac:AdditionalDocumentReference><cbc:ID>OBJ-1</cbc:ID>"
      "<cbc:DocumentTypeCode>130</cbc:DocumentTypeCode></cac:AdditionalDocumentReference>"
      "<cac:AdditionalDocumentReference><cbc:ID>A-1</cbc:ID>"
      "<cbc:DocumentDescription>Stundenzettel</cbc:DocumentDescription><cac:Attachment>"
      "<cbc:EmbeddedDocumentBinaryObject mimeCode='text/plain' filename='a.txt'>QUJD"
      "</cbc:EmbeddedDocumentBinaryObject><cac:ExternalReference><cbc:URI>https://x/a</cbc:URI>"
      "</cac:ExternalReference></cac:Attachment></cac:AdditionalDocumentReference>"
      "<cac:ProjectReference><cbc:ID>P-1</cbc:ID></cac:ProjectReference>"
      "<cac:TaxRepresentativeParty><cac:PartyName><cbc:Name>Vertreter</cbc:Name></cac:PartyName>"
      "<cac:PostalAddress><cbc:CityName>Wien</cbc:CityName><cac:Country><cbc:IdentificationCode>"
      "AT</cbc:IdentificationCode></cac:Country></cac:PostalAddress><cac:PartyTaxScheme>"
      "<cbc:CompanyID>ATU1</cbc:CompanyID></cac:PartyTaxScheme></cac:TaxRepresentativeParty>"
      "<cac:Delivery><cbc:ActualDeliveryDate>2024-01-15</cbc:ActualDeliveryDate>"
      "<cac:DeliveryLocation><cbc:ID schemeID='0088'>L-1</cbc:ID><cac:Address>"
      "<cbc:StreetName>Weg 1</cbc:StreetName><cac:AddressLine><cbc:Line>Tor 3</cbc:Line>"
      "</cac:AddressLine></cac:Address></cac:DeliveryLocation><cac:DeliveryParty><cac:PartyName>"
      "<cbc:Name>Lager</cbc:Name></cac:PartyName></cac:DeliveryParty></cac:Delivery>"));
  EXPECT_EQ(m.invoicing_period.start, "2024-01-01");
  // The code stands inside InvoicePeriod but belongs to the tax point, so it lands outside the
  // period record.
  EXPECT_EQ(m.tax_point_code, "35");
  EXPECT_EQ(m.order_ref, "O-1");
  EXPECT_EQ(m.sales_order_ref, "S-1");
  ASSERT_EQ(m.preceding.size(), 1u);  // a reference without id is skipped
  EXPECT_EQ(m.preceding[0].id, "R-0");
  // The skipped reference had a date as well, 2023-01-01. It is dropped with its reference, so no
  // BT-26 stands without a BT-25.
  EXPECT_EQ(m.preceding[0].date, "2023-02-01");
  EXPECT_EQ(m.despatch_advice_ref, "D-1");
  EXPECT_EQ(m.receiving_advice_ref, "W-1");
  EXPECT_EQ(m.tender_ref, "T-1");
  EXPECT_EQ(m.contract_ref, "V-1");
  EXPECT_EQ(m.project_ref, "P-1");
  // Type code 130 makes an additional document the invoiced object instead of an attachment. That
  // is why two such references give one attachment.
  EXPECT_EQ(m.invoiced_object, "OBJ-1");
  ASSERT_EQ(m.attachments.size(), 1u);
  const InvoiceAttachment& a = m.attachments[0];
  EXPECT_EQ(a.id, "A-1");
  EXPECT_EQ(a.description, "Stundenzettel");
  EXPECT_EQ(a.uri, "https://x/a");
  EXPECT_EQ(a.filename, "a.txt");
  EXPECT_EQ(a.mime, "text/plain");
  // Size and digest are those of the decoded content: the four Base64 characters QUJD stand for
  // the three bytes "ABC".
  EXPECT_EQ(a.size, 3u);
  EXPECT_EQ(a.sha256, base::sha256_hex("ABC"));
  ASSERT_TRUE(m.tax_representative);
  EXPECT_EQ(m.tax_representative->name, "Vertreter");
  // This PartyTaxScheme has no TaxScheme at all. For the tax representative the number is taken
  // anyway, unlike the seller and the buyer, where the scheme decides.
  EXPECT_EQ(m.tax_representative->vat_id, "ATU1");
  EXPECT_EQ(m.tax_representative->address.city, "Wien");
  EXPECT_EQ(m.delivery.date, "2024-01-15");
  EXPECT_EQ(m.delivery.location_id, (Identifier{"L-1", "0088"}));
  EXPECT_EQ(m.delivery.address.line1, "Weg 1");
  // The AddressLine text goes to line3 even though no second line is given; the gap is not closed.
  EXPECT_EQ(m.delivery.address.line3, "Tor 3");
  EXPECT_EQ(m.delivery.name, "Lager");
  // BT-11 comes before BT-18 although the project reference follows the additional documents in
  // the XML. BT-125 shows file name and type, not the embedded content.
  EXPECT_EQ(fields(m), (Texts{"BT-73=2024-01-01",   "BT-8=35",
                              "BT-13=O-1",          "BT-14=S-1",
                              "BT-25=R-0",          "BT-26=2023-02-01",
                              "BT-16=D-1",          "BT-15=W-1",
                              "BT-17=T-1",          "BT-12=V-1",
                              "BT-11=P-1",          "BT-18=OBJ-1",
                              "BT-122=A-1",         "BT-123=Stundenzettel",
                              "BT-124=https://x/a", "BT-125=a.txt (text/plain)",
                              "BT-62=Vertreter",    "BT-63=ATU1",
                              "BT-66=Wien",         "BT-69=AT",
                              "BT-72=2024-01-15",   "BT-71=L-1  [0088]",
                              "BT-75=Weg 1",        "BT-165=Tor 3",
                              "BT-70=Lager"}));
}

TEST(UblReader, AllowancesAndCharges) {
  // The indicator is the point of the five entries: "True" and "TRUE" must count as a charge,
  // while "false", "truee" and no indicator at all must give an allowance.
  const InvoiceModel m = read(ubl(
      "<cac:AllowanceCharge><cbc:ChargeIndicator>True</cbc:ChargeIndicator>"
      "<cbc:AllowanceChargeReasonCode>FC</cbc:AllowanceChargeReasonCode>"
      "<cbc:AllowanceChargeReason>Fracht</cbc:AllowanceChargeReason>"
      "<cbc:MultiplierFactorNumeric>10</cbc:MultiplierFactorNumeric>"
      "<cbc:Amount>5.00</cbc:Amount><cbc:BaseAmount>50.00</cbc:BaseAmount>"
      "<cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent></cac:TaxCategory>"
      "</cac:AllowanceCharge>"
      "<cac:AllowanceCharge><cbc:Amount>1.00</cbc:Amount></cac:AllowanceCharge>"
      "<cac:AllowanceCharge><cbc:ChargeIndicator>truee</cbc:ChargeIndicator>"
      "<cbc:Amount>2.00</cbc:Amount></cac:AllowanceCharge>"
      "<cac:InvoiceLine><cac:AllowanceCharge><cbc:ChargeIndicator>false</cbc:ChargeIndicator>"
      "<cbc:Amount>3.00</cbc:Amount><cac:TaxCategory><cbc:ID>S</cbc:ID></cac:TaxCategory>"
      "</cac:AllowanceCharge><cac:AllowanceCharge><cbc:ChargeIndicator>TRUE</cbc:ChargeIndicator>"
      "<cbc:Amount>4.00</cbc:Amount><cbc:AllowanceChargeReasonCode>ABL</"
      "cbc:AllowanceChargeReasonCode>"
      "</cac:AllowanceCharge></cac:InvoiceLine>"));
  ASSERT_EQ(m.allowances_charges.size(), 3u);
  const AllowanceCharge& charge = m.allowances_charges[0];
  EXPECT_TRUE(charge.is_charge);
  EXPECT_EQ(charge.vat_category, "S");
  EXPECT_EQ(charge.vat_rate, "19");
  EXPECT_EQ(charge.percent, "10");
  // The second entry has no indicator and the third a misspelt one. Neither is dropped: both count
  // as allowances, so their amounts reduce instead of add.
  EXPECT_FALSE(m.allowances_charges[1].is_charge);
  EXPECT_FALSE(m.allowances_charges[2].is_charge);
  ASSERT_EQ(m.lines.size(), 1u);
  ASSERT_EQ(m.lines[0].allowances_charges.size(), 2u);
  EXPECT_FALSE(m.lines[0].allowances_charges[0].vat_category);  // not read on lines
  EXPECT_TRUE(m.lines[0].allowances_charges[1].is_charge);
  // The indicator also picks the field numbers. The header charge gives BT-99 to BT-105 and the
  // two allowances BT-92; on the line, the allowance gives BT-136, and the charge BT-141 and
  // BT-145.
  EXPECT_EQ(fields(m), (Texts{"BT-99=5.00", "BT-100=50.00", "BT-101=10", "BT-102=S", "BT-103=19",
                              "BT-104=Fracht", "BT-105=FC", "BT-92=1.00", "BT-92=2.00",
                              "BT-136=3.00", "BT-141=4.00", "BT-145=ABL"}));
}

TEST(UblReader, LineItemAndPrice) {
  const InvoiceModel m = read(ubl(
      "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:Note>erste</cbc:Note><cbc:Note>zweite</cbc:Note>"
      "<cbc:InvoicedQuantity>3</cbc:InvoicedQuantity>"
      "<cbc:LineExtensionAmount>30.00</cbc:LineExtensionAmount>"
      "<cbc:AccountingCost>KST-1</cbc:AccountingCost>"
      "<cac:InvoicePeriod><cbc:EndDate>2024-02-29</cbc:EndDate></cac:InvoicePeriod>"
      "<cac:OrderLineReference><cbc:LineID>7</cbc:LineID></cac:OrderLineReference>"
      "<cac:DocumentReference><cbc:ID>OBJ</cbc:ID><cbc:DocumentTypeCode>916</cbc:DocumentTypeCode>"
      "</cac:DocumentReference>"
      "<cac:Item><cbc:Description>Beschreibung</cbc:Description><cbc:Name>Stift</cbc:Name>"
      "<cac:BuyersItemIdentification><cbc:ID>B-1</cbc:ID></cac:BuyersItemIdentification>"
      "<cac:SellersItemIdentification><cbc:ID>S-1</cbc:ID></cac:SellersItemIdentification>"
      "<cac:StandardItemIdentification><cbc:ID schemeID='0160'>4000001000005</cbc:ID>"
      "</cac:StandardItemIdentification><cac:OriginCountry><cbc:IdentificationCode>DE"
      "</cbc:IdentificationCode></cac:OriginCountry><cac:CommodityClassification>"
      "<cbc:ItemClassificationCode listID='STI'>0721</cbc:ItemClassificationCode>"
      "</cac:CommodityClassification><cac:CommodityClassification>"
      "<cbc:ItemClassificationCode> </cbc:ItemClassificationCode></cac:CommodityClassification>"
      "<cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent>"
      "</cac:ClassifiedTaxCategory><cac:AdditionalItemProperty><cbc:Name>Farbe</cbc:Name>"
      "<cbc:Value>blau</cbc:Value></cac:AdditionalItemProperty><cac:AdditionalItemProperty/>"
      "</cac:Item>"
      "<cac:Price><cbc:PriceAmount>10.00</cbc:PriceAmount>"
      "<cbc:BaseQuantity unitCode='C62'> </cbc:BaseQuantity>"
      "<cac:AllowanceCharge><cbc:ChargeIndicator>true</cbc:ChargeIndicator>"
      "<cbc:Amount>2.00</cbc:Amount><cbc:BaseAmount>12.00</cbc:BaseAmount></cac:AllowanceCharge>"
      "</cac:Price></cac:InvoiceLine>"));
  ASSERT_EQ(m.lines.size(), 1u);
  const InvoiceLine& l = m.lines[0];
  // A line keeps its first note alone, in contrast to the header, where notes form a list.
  // "zweite" leaves no field either.
  EXPECT_EQ(l.note, "erste");
  EXPECT_EQ(l.quantity, "3");
  EXPECT_FALSE(l.unit);
  EXPECT_EQ(l.accounting_ref, "KST-1");
  EXPECT_EQ(l.period.end, "2024-02-29");
  EXPECT_EQ(l.order_line_ref, "7");
  EXPECT_EQ(l.object_id, "OBJ");  // of any document type
  EXPECT_EQ(l.standard_id, (Identifier{"4000001000005", "0160"}));
  // The classification that holds just a blank is skipped. The list id STI is kept as the scheme
  // in the model, but BT-158 shows the bare code, unlike BT-157 with its "[0160]".
  EXPECT_EQ(l.classifications, (std::vector<Identifier>{{"0721", "STI"}}));
  EXPECT_EQ(l.origin_country, "DE");
  ASSERT_EQ(l.attributes.size(), 2u);
  EXPECT_EQ(l.attributes[0].name, "Farbe");
  // The empty property element still makes an entry, with an empty name instead of null, and adds
  // neither BT-160 nor BT-161.
  EXPECT_EQ(l.attributes[1].name, "");
  EXPECT_EQ(l.net_price, "10.00");
  EXPECT_FALSE(l.base_quantity);
  // The unit is read from the attribute even though the quantity itself is blank and stays null,
  // so a unit does not imply a quantity.
  EXPECT_EQ(l.base_unit, "C62");
  EXPECT_EQ(l.price_discount, "2.00");  // the indicator of the price allowance is not read
  // The gross price is the BaseAmount of the price's allowance. The sample values fit together:
  // 12.00 less 2.00 is the net price 10.00.
  EXPECT_EQ(l.gross_price, "12.00");
  EXPECT_EQ(fields(m), (Texts{"BT-126=1",
                              "BT-127=erste",
                              "BT-129=3",
                              "BT-131=30.00",
                              "BT-133=KST-1",
                              "BT-135=2024-02-29",
                              "BT-132=7",
                              "BT-128=OBJ",
                              "BT-154=Beschreibung",
                              "BT-153=Stift",
                              "BT-156=B-1",
                              "BT-155=S-1",
                              "BT-157=4000001000005  [0160]",
                              "BT-159=DE",
                              "BT-158=0721",
                              "BT-151=S",
                              "BT-152=19",
                              "BT-160=Farbe",
                              "BT-161=blau",
                              "BT-146=10.00",
                              "BT-147=2.00",
                              "BT-148=12.00"}));
  // Fields from nested parts such as the period, the item and the price must carry the context of
  // their line as well.
  for (const InvoiceField& f : m.fields) EXPECT_EQ(f.context, "Position 1") << f.bt;
}

// The fields of one line hold one shared context text, not a copy each: a long invoice has
// millions of fields. A context equal to the previous one but of another line is its own.
TEST(UblReader, FieldsOfALineShareTheirContext) {
  const InvoiceModel m =
      read(ubl("<cbc:ID>R</cbc:ID>"
               "<cac:InvoiceLine><cbc:ID>a</cbc:ID><cbc:Note>n</cbc:Note>"
               "<cac:SubInvoiceLine><cbc:ID>b</cbc:ID></cac:SubInvoiceLine>"
               "<cbc:LineExtensionAmount>1</cbc:LineExtensionAmount></cac:InvoiceLine>"
               "<cac:InvoiceLine><cbc:ID>c</cbc:ID><cbc:Note>m</cbc:Note></cac:InvoiceLine>"));
  ASSERT_EQ(m.fields.size(), 7u);
  EXPECT_FALSE(m.fields[0].context);
  // Returns the address of the context text, so that the comparisons below test for the same
  // object; equal texts in two copies would fail.
  const auto text_of = [&](std::size_t i) { return &*m.fields[i].context; };
  // a, n, the net amount, then the sub-line's b; then c, m of the next line.
  EXPECT_EQ(text_of(1), text_of(2));
  // The net amount stands after the sub-line in the XML. It shares the line's text because a
  // line's own fields are read before its sub-lines.
  EXPECT_EQ(text_of(1), text_of(3));
  EXPECT_EQ(*m.fields[3].context, "Position 1");
  EXPECT_EQ(m.fields[4].value, "b");
  EXPECT_EQ(*m.fields[4].context, "Position 1.1");
  EXPECT_EQ(text_of(5), text_of(6));
  // The second line must have a text of its own, so the shared one cannot be reused once a new
  // line starts.
  EXPECT_NE(text_of(1), text_of(5));
  EXPECT_EQ(*m.fields[5].context, "Position 2");
}

TEST(UblReader, SubLineContexts) {
  // The ids are letters so that the numbers in the contexts can come from nothing but the position
  // of the lines.
  const InvoiceModel m =
      read(ubl("<cbc:ID>R</cbc:ID>"
               "<cac:InvoiceLine><cbc:ID>a</cbc:ID>"
               "<cac:SubInvoiceLine><cbc:ID>b</cbc:ID></cac:SubInvoiceLine>"
               "<cac:SubInvoiceLine><cbc:ID>c</cbc:ID><cac:SubInvoiceLine><cbc:ID>d</cbc:ID>"
               "</cac:SubInvoiceLine></cac:SubInvoiceLine>"
               "<cbc:Note>after</cbc:Note></cac:InvoiceLine>"
               "<cac:InvoiceLine><cbc:ID>e</cbc:ID></cac:InvoiceLine>"));
  std::vector<std::string> got;
  for (const InvoiceField& f : m.fields) got.push_back(f.value + "@" + f.context.value_or("-"));
  EXPECT_EQ(got, (Texts{"R@-", "a@Position 1", "after@Position 1", "b@Position 1.1",
                        "c@Position 1.2", "d@Position 1.2.1", "e@Position 2"}));
  // Index 5 is the id d. A step of the path has a number, counted from 1, where siblings share its
  // name; the innermost SubInvoiceLine is an only child and has none.
  EXPECT_EQ(m.fields[5].path,
            "/Invoice/cac:InvoiceLine[1]/cac:SubInvoiceLine[2]/cac:SubInvoiceLine/cbc:ID");
  ASSERT_EQ(m.lines.size(), 2u);
  ASSERT_EQ(m.lines[0].sub_lines.size(), 2u);
  ASSERT_EQ(m.lines[0].sub_lines[1].sub_lines.size(), 1u);
  EXPECT_EQ(m.lines[0].sub_lines[1].sub_lines[0].id, "d");
  // Each line keeps the place its context names.
  EXPECT_EQ(m.lines[0].place, "1");
  EXPECT_EQ(m.lines[0].sub_lines[0].place, "1.1");
  EXPECT_EQ(m.lines[0].sub_lines[1].sub_lines[0].place, "1.2.1");
  EXPECT_EQ(m.lines[1].place, "2");
  EXPECT_TRUE(m.parse_warnings.empty());
}

// Sub-lines nested deeper than kMaxLineDepth are left unread with one warning, however deep the
// document nests them.
TEST(UblReader, SubLineDepthIsBounded) {
  // The depths are the limit itself, one level more, and a depth at which one recursive call per
  // level could exhaust the stack.
  for (std::size_t depth : {kMaxLineDepth, kMaxLineDepth + 1, std::size_t{200'000}}) {
    std::string body;
    for (std::size_t i = 0; i < depth; ++i) {
      body += i == 0 ? "<cac:InvoiceLine>" : "<cac:SubInvoiceLine>";
      body += "<cbc:ID>" + std::to_string(i + 1) + "</cbc:ID>";
    }
    // Closes the tags from the inside out. The test before the decrement lets the unsigned i reach
    // 0 and stop there; a condition i >= 0 would always hold.
    for (std::size_t i = depth; i-- > 0;)
      body += i == 0 ? "</cac:InvoiceLine>" : "</cac:SubInvoiceLine>";
    const InvoiceModel m = read(ubl(body));
    std::vector<const InvoiceLine*> flat;
    // Each line has at most one sub-line here, so the flat list has one entry per level that was
    // read. Its pointers refer into m and end with it.
    flatten_lines(m.lines, flat);
    EXPECT_EQ(flat.size(), std::min(depth, kMaxLineDepth)) << depth;
    // Each line holds just an id, so one field per line is due. At 33 levels this gives 32 fields:
    // the line beyond the limit must not leave any.
    EXPECT_EQ(m.fields.size(), std::min(depth, kMaxLineDepth)) << depth;
    // One warning stands for all that was skipped: at 200,000 levels it still is a single entry,
    // not one per lost level.
    EXPECT_EQ(m.parse_warnings.size(), depth > kMaxLineDepth ? 1u : 0u) << depth;
    if (depth > kMaxLineDepth) {
      // The 32 is written out here, while the loop takes kMaxLineDepth from the code under test,
      // so a new limit has to be checked against this text too.
      EXPECT_EQ(m.parse_warnings[0], "Unterpositionen tiefer als 32 Ebenen wurden nicht gelesen.");
    }
  }
}

}  // namespace
}  // namespace fakturo
