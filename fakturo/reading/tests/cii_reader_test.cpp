/*
 * Feeds small invoices written as string literals through parse_xml and read_cii, and checks both
 * the filled model and the flat list of recorded fields. cii() wraps fragments into an invoice,
 * read() parses and reads it, and fields() turns the recorded fields into short strings, so that
 * their order is compared too. The model holds interpreted values, such as the date 2024-01-31,
 * while the fields keep the date as the XML has it, 20240131. The line tree is also tested without
 * XML, on flat lists built by line() and printed by shape().
 */
#include "fakturo/reading/cii_reader.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakturo/model/invoice_json.hpp"
#include "fakturo/reading/xml_parse.hpp"

namespace fakturo {
namespace {

using Texts = std::vector<std::string>;

// Starts with a space because cii() appends it directly to the name of the root element. The
// prefixes used in the fragments are bound here; a fragment with another prefix would not be
// well-formed for a namespace-aware parser.
constexpr const char* kNamespaces =
    " xmlns:rsm='urn:un:unece:uncefact:data:standard:CrossIndustryInvoice:100'"
    " xmlns:ram='urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
    "100'"
    " xmlns:udt='urn:un:unece:uncefact:data:standard:UnqualifiedDataType:100'"
    " xmlns:qdt='urn:un:unece:uncefact:data:standard:QualifiedDataType:100'";

// A D16B invoice: `header` in ExchangedDocument, then the transaction's parts.
std::string cii(const std::string& header, const std::string& agreement,
                const std::string& settlement, const std::string& items = "",
                const std::string& delivery = "") {
  // The items stand before the agreement, and the delivery before the settlement, although both
  // are the last parameters. The agreement, delivery and settlement elements are present even when
  // their argument is empty, so a test that needs a missing transaction has to write its own XML.
  return std::string("<rsm:CrossIndustryInvoice") + kNamespaces + "><rsm:ExchangedDocument>" +
         header + "</rsm:ExchangedDocument><rsm:SupplyChainTradeTransaction>" + items +
         "<ram:ApplicableHeaderTradeAgreement>" + agreement +
         "</ram:ApplicableHeaderTradeAgreement><ram:ApplicableHeaderTradeDelivery>" + delivery +
         "</ram:ApplicableHeaderTradeDelivery><ram:ApplicableHeaderTradeSettlement>" + settlement +
         "</ram:ApplicableHeaderTradeSettlement></rsm:SupplyChainTradeTransaction>"
         "</rsm:CrossIndustryInvoice>";
}

// Parses and reads in one step. The collector receives the fields during reading and hands them to
// the model afterwards, so one returned value holds both results a test compares.
InvoiceModel read(const std::string& xml) {
  auto doc = parse_xml(xml);
  // EXPECT instead of ASSERT, because ASSERT returns without a value and cannot be used in a
  // function that returns a model. The test therefore goes on, and the check below returns an
  // empty model before the document is dereferenced.
  EXPECT_TRUE(doc.ok()) << (doc.ok() ? "" : doc.error());
  InvoiceModel model;
  if (!doc.ok()) return model;
  FieldCollector fc;
  read_cii((*doc)->document_element(), fc, model);
  // While a line item is read, the collector's context names its position. It has to be unset
  // again at the end, or fields recorded later would carry the context of the last line.
  EXPECT_FALSE(fc.context);
  // Replaces whatever the model's field list held; the collector is not used after this.
  model.fields = std::move(fc.fields);
  return model;
}

// Gives "BT-1=R-1" for a field with a business term. A field without one starts with the equals
// sign, as in "=TR-1", which the party test relies on.
std::vector<std::string> fields(const InvoiceModel& m) {
  std::vector<std::string> out;
  for (const InvoiceField& f : m.fields) out.push_back(std::string(f.bt) + "=" + f.value);
  return out;
}

// The rows fix three formats: 102 takes the first eight digits, 610 the first six and 616 a year
// with a week. A missing format is treated like 102. Text that is too short for its format, or
// whose format is not known, comes back unchanged instead of as an error.
TEST(NormalizeCiiDate, Table) {
  // The format is optional so that an absent attribute can be told from one that is present with
  // some value.
  struct Case {
    const char* text;
    std::optional<std::string> format;
    const char* date;
  };
  // Worked rows: 202401 with 610 becomes 2024-01, but 20240 has five digits and stays as it is.
  // 202405 with 616 becomes 2024-W05. 2024-01-31 without a format has no eight leading digits and
  // therefore passes through.
  const Case cases[] = {
      {"20240131", "102", "2024-01-31"},
      {"20240131", std::nullopt, "2024-01-31"},
      {"2024-01-31", std::nullopt, "2024-01-31"},
      {"2024013112", "102", "2024-01-31"},  // digits after the eighth are ignored
      {"2024013", "102", "2024013"},
      {"20241399", "102", "2024-13-99"},  // no range check
      {"202401", "610", "2024-01"},
      {"20240", "610", "20240"},
      {"202405", "616", "2024-W05"},
      {"20240131", "204", "20240131"},
      {"20240131", "", "20240131"},
      {"x", std::nullopt, "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_cii_date(c.text, c.format), c.date) << c.text;
  }
}

// Covers how notes are put together. The first has the contents "a", blank and "b"; the blank one
// is dropped and the others are joined with a line break. The second has a subject but no content
// and is left out. The third starts with a blank content and ends up as "c".
TEST(CiiReader, HeaderNotesAndDates) {
  const InvoiceModel m = read(
      cii("<ram:ID>R-1</ram:ID><ram:TypeCode>380</ram:TypeCode>"
          "<ram:IssueDateTime><udt:DateTimeString format='102'>20240131</udt:DateTimeString>"
          "</ram:IssueDateTime>"
          "<ram:IncludedNote><ram:Content>a</ram:Content><ram:Content> </ram:Content>"
          "<ram:Content>b</ram:Content><ram:SubjectCode>AAI</ram:SubjectCode></ram:IncludedNote>"
          "<ram:IncludedNote><ram:SubjectCode>REG</ram:SubjectCode></ram:IncludedNote>"
          "<ram:IncludedNote><ram:Content> </ram:Content><ram:Content>c</ram:Content>"
          "</ram:IncludedNote>",
          "", ""));
  // The model gets the normalized date, whereas BT-2 in the field list below keeps 20240131.
  EXPECT_EQ(m.issue_date, "2024-01-31");
  // ASSERT, because the checks below index into the notes and must not run on a shorter list.
  ASSERT_EQ(m.notes.size(), 2u);
  EXPECT_EQ(m.notes[0].text, "a\nb");
  EXPECT_EQ(m.notes[0].subject, "AAI");
  EXPECT_EQ(m.notes[1].text, "c");
  EXPECT_FALSE(m.notes[1].subject);
  // The subject REG is missing here: a note without text records no field either. Within a note
  // the text comes before the subject, so BT-22 precedes BT-21.
  EXPECT_EQ(fields(m),
            (Texts{"BT-1=R-1", "BT-3=380", "BT-2=20240131", "BT-22=a\nb", "BT-21=AAI", "BT-22=c"}));
  // The joined note is recorded at its first Content, the empty one of the third note included.
  EXPECT_EQ(m.fields[5].path,
            "/rsm:CrossIndustryInvoice/rsm:ExchangedDocument/"
            "ram:IncludedNote[3]/ram:Content[1]");
}

// An invoice with nothing but its header is still read. Number, type code and notes are kept, and
// the missing transaction is reported as a warning in the model rather than as a failure.
TEST(CiiReader, MissingTradeTransaction) {
  const InvoiceModel m = read(std::string("<rsm:CrossIndustryInvoice") + kNamespaces +
                              "><rsm:ExchangedDocument><ram:ID>R</ram:ID><ram:TypeCode>380"
                              "</ram:TypeCode><ram:IncludedNote><ram:Content>n</ram:Content>"
                              "</ram:IncludedNote></rsm:ExchangedDocument>"
                              "</rsm:CrossIndustryInvoice>");
  EXPECT_EQ(m.number, "R");
  EXPECT_EQ(m.type_code, "380");
  EXPECT_EQ(m.notes.size(), 1u);
  EXPECT_TRUE(m.lines.empty());
  // The whole list is compared, so a second warning about a consequence of the missing part would
  // fail the test.
  EXPECT_EQ(m.parse_warnings,
            Texts{"SupplyChainTradeTransaction fehlt – keine Handelsdaten vorhanden."});
}

// One reader for both syntaxes: the same invoice written in ZUGFeRD 1.0 names fills the same
// model.
TEST(CiiReader, ZugferdOneNamesFillTheSameModel) {
  // This settlement text and the totals below are used unchanged in both invoices, so differences
  // between the two can come only from the names and the order of the surrounding elements.
  const std::string settlement =
      "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>"
      "<ram:ApplicableTradeTax><ram:CalculatedAmount>19</ram:CalculatedAmount>"
      "<ram:BasisAmount>100</ram:BasisAmount><ram:CategoryCode>S</ram:CategoryCode>"
      "<ram:ApplicablePercent>19</ram:ApplicablePercent></ram:ApplicableTradeTax>";
  const std::string totals =
      "<ram:LineTotalAmount>100</ram:LineTotalAmount>"
      "<ram:GrandTotalAmount>119</ram:GrandTotalAmount>";
  // Builds the same line item in either naming. Four element names depend on the flag: agreement,
  // delivery, settlement and the monetary summation of the line.
  auto item = [](bool v1) {
    const std::string a = v1 ? "SpecifiedSupplyChainTradeAgreement" : "SpecifiedLineTradeAgreement";
    const std::string d = v1 ? "SpecifiedSupplyChainTradeDelivery" : "SpecifiedLineTradeDelivery";
    const std::string s =
        v1 ? "SpecifiedSupplyChainTradeSettlement" : "SpecifiedLineTradeSettlement";
    // The older name of the line's summation is the one that the older invoice below also uses for
    // the summation of the whole invoice. The reader has to tell them apart by the element they
    // stand in.
    const std::string m = v1 ? "SpecifiedTradeSettlementMonetarySummation"
                             : "SpecifiedTradeSettlementLineMonetarySummation";
    return "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>"
           "<ram:LineID>1</ram:LineID></ram:AssociatedDocumentLineDocument><ram:" +
           a +
           "><ram:BuyerOrderReferencedDocument><ram:LineID>4</ram:LineID>"
           "</ram:BuyerOrderReferencedDocument></ram:" +
           a + "><ram:" + d +
           "><ram:BilledQuantity unitCode='C62'>1</ram:BilledQuantity></ram:" + d + "><ram:" + s +
           "><ram:" + m + "><ram:LineTotalAmount>100</ram:LineTotalAmount></ram:" + m +
           "></ram:" + s + "></ram:IncludedSupplyChainTradeLineItem>";
  };
  // Here cii() puts the line item in front of the agreement.
  const std::string d16b =
      cii("<ram:ID>R</ram:ID>", "<ram:BuyerReference>B</ram:BuyerReference>",
          settlement + "<ram:SpecifiedTradeSettlementHeaderMonetarySummation>" + totals +
              "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>",
          item(false));
  // Written out because cii() produces the newer names. The line item comes last in this
  // transaction, and there is no delivery element at header level, so the comparison also shows
  // that neither point changes the result.
  const std::string v1 =
      "<rsm:CrossIndustryDocument xmlns:rsm='urn:ferd:CrossIndustryDocument:invoice:1p0' "
      "xmlns:ram='urn:un:unece:uncefact:data:standard:ReusableAggregateBusinessInformationEntity:"
      "12'><rsm:HeaderExchangedDocument><ram:ID>R</ram:ID></rsm:HeaderExchangedDocument>"
      "<rsm:SpecifiedSupplyChainTradeTransaction><ram:ApplicableSupplyChainTradeAgreement>"
      "<ram:BuyerReference>B</ram:BuyerReference></ram:ApplicableSupplyChainTradeAgreement>"
      "<ram:ApplicableSupplyChainTradeSettlement>" +
      settlement + "<ram:SpecifiedTradeSettlementMonetarySummation>" + totals +
      "</ram:SpecifiedTradeSettlementMonetarySummation></"
      "ram:ApplicableSupplyChainTradeSettlement>" +
      item(true) + "</rsm:SpecifiedSupplyChainTradeTransaction></rsm:CrossIndustryDocument>";
  InvoiceModel a = read(d16b);
  InvoiceModel b = read(v1);
  // Equal lists mean an equal order as well. The item stands first in one transaction and last in
  // the other, yet BT-126 to BT-131 come at the end in both: the reader takes the header parts
  // before the lines, not in document order.
  EXPECT_EQ(fields(a), fields(b));
  EXPECT_EQ(fields(a), (Texts{"BT-1=R", "BT-10=B", "BT-5=EUR", "BT-117=19", "BT-116=100",
                              "BT-118=S", "BT-119=19", "BT-106=100", "BT-112=119", "BT-126=1",
                              "BT-132=4", "BT-129=1", "BT-131=100"}));
  // Fields also carry the path of their element, which is built from element names, and those
  // differ here. They are cleared so that the JSON comparison concerns the invoice data alone.
  a.fields.clear();
  b.fields.clear();
  EXPECT_EQ(nlohmann::json(a), nlohmann::json(b));
}

// Covers values that may occur several times but have a single place in the model. The tax point
// comes from the first tax block that has one, and the tax totals are assigned by their currency.
TEST(CiiReader, TaxPointDateAndTaxTotals) {
  // Wraps its argument into one VAT breakdown block; calling it several times gives the repeated
  // blocks that the first invoice needs.
  auto tax = [](const char* inner) {
    return std::string("<ram:ApplicableTradeTax>") + inner + "</ram:ApplicableTradeTax>";
  };
  auto summation = [](const char* inner) {
    return std::string("<ram:SpecifiedTradeSettlementHeaderMonetarySummation>") + inner +
           "</ram:SpecifiedTradeSettlementHeaderMonetarySummation>";
  };
  const InvoiceModel m = read(
      cii("", "",
          "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>" +
              tax("<ram:CategoryCode>S</ram:CategoryCode>") +
              tax("<ram:TaxPointDate><udt:DateString format='610'>20240115</udt:DateString>"
                  "</ram:TaxPointDate><ram:DueDateTypeCode>5</ram:DueDateTypeCode>") +
              tax("<ram:TaxPointDate><udt:DateString>20240116</udt:DateString></ram:TaxPointDate>"
                  "<ram:DueDateTypeCode>29</ram:DueDateTypeCode>") +
              summation("<ram:TaxTotalAmount currencyID='EUR'>19</ram:TaxTotalAmount>"
                        "<ram:TaxTotalAmount currencyID='EUR'>20</ram:TaxTotalAmount>"
                        "<ram:TaxTotalAmount> </ram:TaxTotalAmount>")));
  // The attribute says 610, which normalize_cii_date would turn into 2024-01. The full date shows
  // that the attribute is not used here.
  EXPECT_EQ(m.tax_point_date, "2024-01-15");  // always read as format 102
  // Code 29 of the third block is ignored, since the second block has already supplied 5.
  EXPECT_EQ(m.tax_point_code, "5");
  // A block counts as a VAT entry even if it has only a category or only a tax point date, so the
  // three blocks give three entries.
  EXPECT_EQ(m.vat.size(), 3u);
  EXPECT_EQ(m.totals.tax_total, "19");  // the first amount wins
  // Later duplicates leave no trace in the field list: neither 20240116 nor 29 nor the tax total
  // of 20 is recorded.
  EXPECT_EQ(fields(m), (Texts{"BT-5=EUR", "BT-118=S", "BT-7=20240115", "BT-8=5", "BT-110=19"}));

  // The total in the tax currency comes first in the XML. The currencyID decides where an amount
  // goes: USD equals the TaxCurrencyCode and gives BT-111, EUR equals the InvoiceCurrencyCode and
  // gives BT-110. Going by position would swap 21 and 19.
  const InvoiceModel usd =
      read(cii("", "",
               "<ram:TaxCurrencyCode>USD</ram:TaxCurrencyCode>"
               "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>" +
                   summation("<ram:TaxTotalAmount currencyID='USD'>21</ram:TaxTotalAmount>"
                             "<ram:TaxTotalAmount currencyID='EUR'>19</ram:TaxTotalAmount>")));
  EXPECT_EQ(usd.totals.tax_total, "19");
  EXPECT_EQ(usd.totals.tax_total_tax_currency, "21");
  EXPECT_EQ(fields(usd), (Texts{"BT-6=USD", "BT-5=EUR", "BT-111=21", "BT-110=19"}));

  // With the same currency in both roles a single amount matches both codes. It counts as the
  // ordinary tax total, and the one in the tax currency stays unset.
  const InvoiceModel both_eur =
      read(cii("", "",
               "<ram:TaxCurrencyCode>EUR</ram:TaxCurrencyCode>"
               "<ram:InvoiceCurrencyCode>EUR</ram:InvoiceCurrencyCode>" +
                   summation("<ram:TaxTotalAmount currencyID='EUR'>19</ram:TaxTotalAmount>")));
  EXPECT_EQ(both_eur.totals.tax_total, "19");
  EXPECT_FALSE(both_eur.totals.tax_total_tax_currency);
}

// Three payment means cover the credit transfer, the direct debit and the card. The second half
// varies the type codes to show which payment means receives the mandate, which the XML gives in
// the payment terms and not in the payment means.
TEST(CiiReader, PaymentMeansAndMandates) {
  const InvoiceModel m = read(cii(
      "", "",
      "<ram:CreditorReferenceID>DE98ZZZ</ram:CreditorReferenceID>"
      "<ram:PaymentReference>RF18</ram:PaymentReference>"
      "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>58</ram:TypeCode>"
      "<ram:Information>Überweisung</ram:Information>"
      "<ram:PayeePartyCreditorFinancialAccount><ram:IBANID>DE1</ram:IBANID>"
      "<ram:AccountName>Muster</ram:AccountName></ram:PayeePartyCreditorFinancialAccount>"
      "<ram:PayeePartyCreditorFinancialAccount><ram:IBANID> </ram:IBANID>"
      "<ram:ProprietaryID>4711</ram:ProprietaryID></ram:PayeePartyCreditorFinancialAccount>"
      "<ram:PayeeSpecifiedCreditorFinancialInstitution><ram:BICID>BIC1</ram:BICID>"
      "</ram:PayeeSpecifiedCreditorFinancialInstitution></ram:SpecifiedTradeSettlementPaymentMeans>"
      "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>59</ram:TypeCode>"
      "<ram:PayerPartyDebtorFinancialAccount><ram:IBANID>DE2</ram:IBANID>"
      "</ram:PayerPartyDebtorFinancialAccount><ram:PayeeSpecifiedCreditorFinancialInstitution>"
      "<ram:BICID>BIC2</ram:BICID></ram:PayeeSpecifiedCreditorFinancialInstitution>"
      "</ram:SpecifiedTradeSettlementPaymentMeans>"
      "<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>54</ram:TypeCode>"
      "<ram:ApplicableTradeSettlementFinancialCard><ram:ID>1234</ram:ID>"
      "<ram:CardholderName>A</ram:CardholderName></ram:ApplicableTradeSettlementFinancialCard>"
      "</ram:SpecifiedTradeSettlementPaymentMeans>"
      "<ram:SpecifiedTradePaymentTerms><ram:Description>14 Tage</ram:Description>"
      "<ram:DueDateDateTime><udt:DateTimeString format='102'>20240215</udt:DateTimeString>"
      "</ram:DueDateDateTime><ram:DirectDebitMandateID>M-1</ram:DirectDebitMandateID>"
      "</ram:SpecifiedTradePaymentTerms>"
      "<ram:SpecifiedTradePaymentTerms><ram:DueDateDateTime><udt:DateTimeString>20240301"
      "</udt:DateTimeString></ram:DueDateDateTime></ram:SpecifiedTradePaymentTerms>"));
  // Shorthand for the checks below; it refers into m, which lives until the end of the test.
  const Payment& p = m.payment;
  EXPECT_EQ(p.creditor_id, "DE98ZZZ");
  EXPECT_EQ(p.remittance_info, "RF18");
  // Both sizes are asserted before the checks that index into the means and their transfers.
  ASSERT_EQ(p.means.size(), 3u);
  ASSERT_EQ(p.means[0].transfers.size(), 2u);
  EXPECT_EQ(p.means[0].text, "Überweisung");
  EXPECT_EQ(p.means[0].transfers[0].iban, "DE1");
  EXPECT_EQ(p.means[0].transfers[0].bic, "BIC1");  // the BIC goes to the first account only
  // The IBANID of this account is blank, so the ProprietaryID takes its place in the same member.
  // In the field list it is recorded as BT-84, just like an IBAN.
  EXPECT_EQ(p.means[0].transfers[1].iban, "4711");
  EXPECT_FALSE(p.means[0].transfers[1].bic);
  ASSERT_EQ(p.means[1].transfers.size(), 1u);  // no account: one transfer with the BIC
  EXPECT_FALSE(p.means[1].transfers[0].iban);
  EXPECT_EQ(p.means[1].transfers[0].bic, "BIC2");
  EXPECT_EQ(p.means[1].debited_account, "DE2");
  EXPECT_EQ(p.means[1].mandate_id, "M-1");  // the direct debit gets the mandate
  EXPECT_FALSE(p.means[0].mandate_id);
  EXPECT_EQ(p.means[2].card_number, "1234");
  // The second terms element has no description and adds no entry.
  EXPECT_EQ(p.terms, Texts{"14 Tage"});
  // The first due date is kept. The later 20240301 reaches neither the model nor the field list.
  EXPECT_EQ(p.due_date, "2024-02-15");
  // The order is the reader's own, not that of the XML: the BIC is recorded before the accounts,
  // so BT-86=BIC1 precedes BT-84=DE1 although its element comes last. BT-89 stands at the end
  // because the mandate is read with the payment terms.
  EXPECT_EQ(fields(m), (Texts{"BT-90=DE98ZZZ", "BT-83=RF18", "BT-81=58", "BT-82=Überweisung",
                              "BT-86=BIC1", "BT-84=DE1", "BT-85=Muster", "BT-84=4711", "BT-81=59",
                              "BT-91=DE2", "BT-86=BIC2", "BT-81=54", "BT-87=1234", "BT-88=A",
                              "BT-20=14 Tage", "BT-9=20240215", "BT-89=M-1"}));

  // Here means is the expected number of payment means after reading, and target is the index of
  // the one that must carry the mandate.
  struct Case {
    const char* name;
    std::vector<const char*> codes;
    std::size_t means;
    std::size_t target;
  };
  // A payment means with code 59 is preferred even when it is not the first. Code 58 gets no such
  // preference: with 30 and 58 the mandate goes to index 0, the fallback. Without any payment
  // means one is created to hold the mandate, so the expected count is 1 for an empty list of
  // codes.
  const Case mandates[] = {
      {"58 and 59", {"58", "59"}, 2, 1},
      {"30 and 58", {"30", "58"}, 2, 0},
      {"no means", {}, 1, 0},
  };
  for (const Case& c : mandates) {
    std::string settlement;
    for (const char* code : c.codes) {
      settlement += std::string("<ram:SpecifiedTradeSettlementPaymentMeans><ram:TypeCode>") + code +
                    "</ram:TypeCode></ram:SpecifiedTradeSettlementPaymentMeans>";
    }
    // The mandate follows the payment means in the XML, so in these cases the codes are already
    // known when it is read.
    settlement +=
        "<ram:SpecifiedTradePaymentTerms><ram:DirectDebitMandateID>M"
        "</ram:DirectDebitMandateID></ram:SpecifiedTradePaymentTerms>";
    const InvoiceModel r = read(cii("", "", settlement));
    // Stops before the loop below would index past the end of a shorter list.
    ASSERT_EQ(r.payment.means.size(), c.means) << c.name;
    for (std::size_t i = 0; i < c.means; ++i) {
      // Comparing has_value() with the index test checks both directions: the target has the
      // mandate and the other payment means have none.
      EXPECT_EQ(r.payment.means[i].mandate_id.has_value(), i == c.target) << c.name << " " << i;
    }
  }
}

// Each party carries a different selection of elements. Seller, buyer and tax representative stand
// in the agreement, while the payee stands in the settlement.
TEST(CiiReader, PartiesAndAddresses) {
  const InvoiceModel m = read(cii(
      "",
      "<ram:SellerTradeParty><ram:ID>S-1</ram:ID><ram:GlobalID schemeID='0088'>4000001000005"
      "</ram:GlobalID><ram:ID>S-2</ram:ID><ram:Name>Verkauf</ram:Name>"
      "<ram:SpecifiedLegalOrganization><ram:ID schemeID='0002'>HRB 1</ram:ID>"
      "<ram:TradingBusinessName>Handel</ram:TradingBusinessName></ram:SpecifiedLegalOrganization>"
      "<ram:DefinedTradeContact><ram:PersonName>Anna</ram:PersonName>"
      "<ram:DepartmentName>Einkauf</ram:DepartmentName></ram:DefinedTradeContact>"
      "<ram:PostalTradeAddress><ram:PostcodeCode>12345</ram:PostcodeCode>"
      "<ram:LineOne>Weg 1</ram:LineOne><ram:LineThree>Hof</ram:LineThree>"
      "<ram:CityName>Ort</ram:CityName><ram:CountryID>DE</ram:CountryID>"
      "<ram:CountrySubDivisionName>BY</ram:CountrySubDivisionName></ram:PostalTradeAddress>"
      "<ram:SpecifiedTaxRegistration><ram:ID schemeID='VA'>DE1</ram:ID>"
      "</ram:SpecifiedTaxRegistration><ram:SpecifiedTaxRegistration><ram:ID schemeID='FC'>12/3"
      "</ram:ID></ram:SpecifiedTaxRegistration></ram:SellerTradeParty>"
      "<ram:BuyerTradeParty><ram:DefinedTradeContact><ram:DepartmentName>Buchhaltung"
      "</ram:DepartmentName></ram:DefinedTradeContact></ram:BuyerTradeParty>"
      "<ram:SellerTaxRepresentativeTradeParty><ram:ID>TR-1</ram:ID><ram:Name>Vertreter</ram:Name>"
      "<ram:PostalTradeAddress><ram:CityName>Wien</ram:CityName></ram:PostalTradeAddress>"
      "<ram:SpecifiedTaxRegistration><ram:ID schemeID='VA'>ATU1</ram:ID>"
      "</ram:SpecifiedTaxRegistration></ram:SellerTaxRepresentativeTradeParty>",
      "<ram:PayeeTradeParty><ram:Name>Factor</ram:Name><ram:DefinedTradeContact>"
      "<ram:PersonName>Ben</ram:PersonName></ram:DefinedTradeContact>"
      "<ram:URIUniversalCommunication><ram:URIID schemeID='EM'>x@y</ram:URIID>"
      "</ram:URIUniversalCommunication></ram:PayeeTradeParty>"));
  // The GlobalID stands between the two plain ids in the XML but comes last in the model: ids
  // without a scheme are gathered first, then those with one.
  EXPECT_EQ(m.seller.ids,
            (std::vector<Identifier>{
                {"S-1", std::nullopt}, {"S-2", std::nullopt}, {"4000001000005", "0088"}}));
  EXPECT_EQ(m.seller.legal_id, (Identifier{"HRB 1", "0002"}));
  EXPECT_EQ(m.seller.trading_name, "Handel");
  // Person and department share one member in the model, with the department in brackets. The
  // recorded field BT-41 holds the person's name alone.
  EXPECT_EQ(m.seller.contact.name, "Anna (Einkauf)");
  EXPECT_EQ(m.seller.address.subdivision, "BY");
  // The schemeID of the tax registration decides the member: VA leads to the VAT id, FC to the tax
  // registration number.
  EXPECT_EQ(m.seller.vat_id, "DE1");
  EXPECT_EQ(m.seller.tax_reg_id, "12/3");
  // Without a person the department stands alone, without brackets. It also leaves no entry in the
  // field list below.
  EXPECT_EQ(m.buyer.contact.name, "Buchhaltung");
  // The tax representative is optional in the model, so its presence is asserted before it is
  // dereferenced; the same holds for the payee.
  ASSERT_TRUE(m.tax_representative);
  EXPECT_EQ(m.tax_representative->ids, (std::vector<Identifier>{{"TR-1", std::nullopt}}));
  EXPECT_EQ(m.tax_representative->vat_id, "ATU1");
  ASSERT_TRUE(m.payee);
  EXPECT_EQ(m.payee->contact.name, "Ben");
  EXPECT_EQ(m.payee->endpoint, (Identifier{"x@y", "EM"}));
  // A scheme is appended to the value after two spaces, as in "HRB 1  [0002]". The id of the tax
  // representative and the contact and endpoint of the payee are recorded with an empty business
  // term, so they show up as "=TR-1", "=Ben" and "=x@y  [EM]" and are not lost.
  EXPECT_EQ(fields(m), (Texts{"BT-29=S-1",     "BT-29=S-2",           "BT-29=4000001000005  [0088]",
                              "BT-27=Verkauf", "BT-30=HRB 1  [0002]", "BT-28=Handel",
                              "BT-41=Anna",    "BT-38=12345",         "BT-35=Weg 1",
                              "BT-162=Hof",    "BT-37=Ort",           "BT-40=DE",
                              "BT-39=BY",      "BT-31=DE1",           "BT-32=12/3",
                              "=TR-1",         "BT-62=Vertreter",     "BT-66=Wien",
                              "BT-63=ATU1",    "BT-59=Factor",        "=Ben",
                              "=x@y  [EM]"}));
  // A field without a business term must not have a label either.
  for (const InvoiceField& f : m.fields) {
    if (f.bt.empty()) {
      EXPECT_EQ(f.label, "");
    }
  }
}

// Covers references to other documents. The type code of an AdditionalReferencedDocument decides
// its role: 50 is the tender reference, 130 the invoiced object and 916 an attachment.
TEST(CiiReader, DeliveryAndReferences) {
  const InvoiceModel m = read(cii(
      "",
      "<ram:SellerOrderReferencedDocument><ram:IssuerAssignedID>S-1</ram:IssuerAssignedID>"
      "</ram:SellerOrderReferencedDocument><ram:BuyerOrderReferencedDocument><ram:ID>O-1</ram:ID>"
      "</ram:BuyerOrderReferencedDocument><ram:ContractReferencedDocument><ram:IssuerAssignedID>"
      "V-1</ram:IssuerAssignedID></ram:ContractReferencedDocument>"
      "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>T-1</ram:IssuerAssignedID>"
      "<ram:TypeCode>50</ram:TypeCode></ram:AdditionalReferencedDocument>"
      "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>OBJ</ram:IssuerAssignedID>"
      "<ram:TypeCode>130</ram:TypeCode></ram:AdditionalReferencedDocument>"
      "<ram:AdditionalReferencedDocument><ram:TypeCode>130</ram:TypeCode>"
      "</ram:AdditionalReferencedDocument>"
      "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>A-1</ram:IssuerAssignedID>"
      "<ram:URIID>https://x</ram:URIID><ram:TypeCode>916</ram:TypeCode><ram:Name>Plan</ram:Name>"
      "<ram:AttachmentBinaryObject mimeCode='application/pdf' "
      "filename='p.pdf'>JVBERi0=</ram:AttachmentBinaryObject>"
      "</ram:AdditionalReferencedDocument>"
      "<ram:SpecifiedProcuringProject><ram:ID>P-1</ram:ID><ram:Name>Bau</ram:Name>"
      "</ram:SpecifiedProcuringProject>",
      "<ram:BillingSpecifiedPeriod><ram:StartDateTime><udt:DateTimeString format='102'>20240101"
      "</udt:DateTimeString></ram:StartDateTime></ram:BillingSpecifiedPeriod>"
      "<ram:InvoiceReferencedDocument><ram:FormattedIssueDateTime><qdt:DateTimeString>20230101"
      "</qdt:DateTimeString></ram:FormattedIssueDateTime></ram:InvoiceReferencedDocument>"
      "<ram:InvoiceReferencedDocument><ram:IssuerAssignedID>R-0</ram:IssuerAssignedID>"
      "<ram:FormattedIssueDateTime><qdt:DateTimeString format='102'>20230201</qdt:DateTimeString>"
      "</ram:FormattedIssueDateTime></ram:InvoiceReferencedDocument>"
      "<ram:ReceivableSpecifiedTradeAccountingAccount><ram:ID>4711</ram:ID>"
      "</ram:ReceivableSpecifiedTradeAccountingAccount>",
      "",
      "<ram:ShipToTradeParty><ram:ID>L-2</ram:ID><ram:GlobalID schemeID='0088'> </ram:GlobalID>"
      "<ram:Name>Lager</ram:Name><ram:PostalTradeAddress><ram:LineTwo>Tor 3</ram:LineTwo>"
      "</ram:PostalTradeAddress></ram:ShipToTradeParty>"
      "<ram:ActualDeliverySupplyChainEvent><ram:OccurrenceDateTime><udt:DateTimeString "
      "format='102'>20240110</udt:DateTimeString></ram:OccurrenceDateTime>"
      "</ram:ActualDeliverySupplyChainEvent><ram:DespatchAdviceReferencedDocument>"
      "<ram:IssuerAssignedID>D-1</ram:IssuerAssignedID></ram:DespatchAdviceReferencedDocument>"
      "<ram:ReceivingAdviceReferencedDocument><ram:IssuerAssignedID>W-1</ram:IssuerAssignedID>"
      "</ram:ReceivingAdviceReferencedDocument>"));
  EXPECT_EQ(m.sales_order_ref, "S-1");
  // This reference has an ID element instead of IssuerAssignedID, and both are accepted.
  EXPECT_EQ(m.order_ref, "O-1");
  EXPECT_EQ(m.contract_ref, "V-1");
  EXPECT_EQ(m.tender_ref, "T-1");
  EXPECT_FALSE(m.invoiced_object);  // the later reference without id replaces it
  EXPECT_EQ(m.project_ref, "P-1");
  // The documents with codes 50 and 130 do not count as attachments, so one of the four remains.
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].description, "Plan");
  EXPECT_EQ(m.attachments[0].uri, "https://x");
  // The decoded size, not the length of the text: eight Base64 characters stand for six bytes, and
  // the one padding character takes off one, which leaves five.
  EXPECT_EQ(m.attachments[0].size, 5u);
  EXPECT_EQ(m.delivery.name, "Lager");
  EXPECT_EQ(m.delivery.location_id, (Identifier{"L-2", std::nullopt}));  // the GlobalID is empty
  EXPECT_EQ(m.delivery.address.line2, "Tor 3");
  EXPECT_EQ(m.delivery.date, "2024-01-10");
  EXPECT_EQ(m.despatch_advice_ref, "D-1");
  EXPECT_EQ(m.receiving_advice_ref, "W-1");
  EXPECT_EQ(m.invoicing_period.start, "2024-01-01");
  // The first InvoiceReferencedDocument has a date but no id. It is dropped as a whole, and its
  // date 20230101 is not recorded as BT-26 either.
  ASSERT_EQ(m.preceding.size(), 1u);
  EXPECT_EQ(m.preceding[0].id, "R-0");
  EXPECT_EQ(m.preceding[0].date, "2023-02-01");
  EXPECT_EQ(m.buyer_accounting_ref, "4711");
  // BT-18=OBJ stays in the list although the model no longer has an invoiced object: fields are
  // recorded as they are read and not taken back. The project is recorded before the additional
  // documents, although it follows them in the XML. For the attachment, BT-125 shows file name and
  // MIME type instead of the content.
  EXPECT_EQ(fields(m), (Texts{"BT-14=S-1",        "BT-13=O-1",
                              "BT-12=V-1",        "BT-11=P-1",
                              "BT-17=T-1",        "BT-18=OBJ",
                              "BT-122=A-1",       "BT-123=Plan",
                              "BT-124=https://x", "BT-125=p.pdf (application/pdf)",
                              "BT-70=Lager",      "BT-71=L-2",
                              "BT-76=Tor 3",      "BT-72=20240110",
                              "BT-16=D-1",        "BT-15=W-1",
                              "BT-73=20240101",   "BT-25=R-0",
                              "BT-26=20230201",   "BT-19=4711"}));
}

// Covers three levels on which allowances and charges occur: the invoice, the line and the gross
// price. They are told apart by where they stand, and their indicator is read in different ways.
TEST(CiiReader, AllowancesChargesAndPrices) {
  const InvoiceModel m = read(cii(
      "", "",
      "<ram:SpecifiedLogisticsServiceCharge><ram:Description>Versand</ram:Description>"
      "<ram:AppliedAmount>4.90</ram:AppliedAmount><ram:AppliedTradeTax>"
      "<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19"
      "</ram:RateApplicablePercent></ram:AppliedTradeTax></ram:SpecifiedLogisticsServiceCharge>"
      "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>TRUE"
      "</udt:Indicator></ram:ChargeIndicator><ram:CalculationPercent>2</ram:CalculationPercent>"
      "<ram:BasisAmount>100</ram:BasisAmount><ram:ActualAmount>2</ram:ActualAmount>"
      "<ram:ReasonCode>FC</ram:ReasonCode><ram:Reason>Fracht</ram:Reason>"
      "<ram:CategoryTradeTax><ram:CategoryCode>S</ram:CategoryCode>"
      "<ram:RateApplicablePercent>19</ram:RateApplicablePercent></ram:CategoryTradeTax>"
      "</ram:SpecifiedTradeAllowanceCharge>"
      "<ram:SpecifiedTradeAllowanceCharge><ram:ActualAmount>1</ram:ActualAmount>"
      "</ram:SpecifiedTradeAllowanceCharge>"
      "<ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator>true</ram:ChargeIndicator>"
      "<ram:ActualAmount>3</ram:ActualAmount></ram:SpecifiedTradeAllowanceCharge>",
      "<ram:IncludedSupplyChainTradeLineItem><ram:SpecifiedLineTradeAgreement>"
      "<ram:GrossPriceProductTradePrice><ram:ChargeAmount>12</ram:ChargeAmount>"
      "<ram:BasisQuantity unitCode='C62'>2</ram:BasisQuantity>"
      "<ram:AppliedTradeAllowanceCharge><ram:ChargeIndicator><udt:Indicator>true</udt:Indicator>"
      "</ram:ChargeIndicator><ram:ActualAmount>9</ram:ActualAmount>"
      "</ram:AppliedTradeAllowanceCharge><ram:AppliedTradeAllowanceCharge><ram:ChargeIndicator>"
      "<udt:Indicator>TRUE</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>2</"
      "ram:ActualAmount>"
      "</ram:AppliedTradeAllowanceCharge><ram:AppliedTradeAllowanceCharge>"
      "<ram:ActualAmount>1</ram:ActualAmount></ram:AppliedTradeAllowanceCharge>"
      "</ram:GrossPriceProductTradePrice><ram:NetPriceProductTradePrice>"
      "<ram:ChargeAmount>10</ram:ChargeAmount><ram:BasisQuantity unitCode='H87'> "
      "</ram:BasisQuantity>"
      "</ram:NetPriceProductTradePrice></ram:SpecifiedLineTradeAgreement>"
      "<ram:SpecifiedLineTradeSettlement><ram:SpecifiedTradeAllowanceCharge><ram:ChargeIndicator>"
      "<udt:Indicator>false</udt:Indicator></ram:ChargeIndicator><ram:ActualAmount>0.5"
      "</ram:ActualAmount><ram:CategoryTradeTax><ram:CategoryCode>S</ram:CategoryCode>"
      "</ram:CategoryTradeTax></ram:SpecifiedTradeAllowanceCharge>"
      "</ram:SpecifiedLineTradeSettlement></ram:IncludedSupplyChainTradeLineItem>"
      "<ram:IncludedSupplyChainTradeLineItem><ram:SpecifiedLineTradeAgreement>"
      "<ram:GrossPriceProductTradePrice><ram:BasisQuantity unitCode='C62'>2</ram:BasisQuantity>"
      "</ram:GrossPriceProductTradePrice><ram:NetPriceProductTradePrice><ram:BasisQuantity "
      "unitCode='H87'>3</ram:BasisQuantity></ram:NetPriceProductTradePrice>"
      "</ram:SpecifiedLineTradeAgreement></ram:IncludedSupplyChainTradeLineItem>"));
  // Shorthand for the list at invoice level; those of the lines are checked separately below.
  const auto& ac = m.allowances_charges;
  ASSERT_EQ(ac.size(), 4u);  // the logistics charge after the allowances and charges
  // The nested Indicator says "TRUE", so at this level the case of the letters does not matter.
  EXPECT_TRUE(ac[0].is_charge);
  EXPECT_EQ(ac[0].vat_rate, "19");
  // This element has no ChargeIndicator at all and therefore counts as an allowance. Its amount is
  // recorded as BT-92 and not as BT-99.
  EXPECT_FALSE(ac[1].is_charge);
  EXPECT_TRUE(ac[2].is_charge);  // the text of ChargeIndicator itself
  // A logistics charge has no indicator and is a charge by its nature. Its own element names are
  // mapped onto the common members: AppliedAmount to the amount, Description to the reason and
  // AppliedTradeTax to the VAT data.
  EXPECT_TRUE(ac[3].is_charge);
  EXPECT_EQ(ac[3].amount, "4.90");
  EXPECT_EQ(ac[3].reason, "Versand");
  EXPECT_EQ(ac[3].vat_category, "S");
  // Asserted because both lines are accessed by index below.
  ASSERT_EQ(m.lines.size(), 2u);
  const InvoiceLine& l = m.lines[0];
  EXPECT_EQ(l.gross_price, "12");
  EXPECT_EQ(l.price_discount, "2");  // "true" is skipped, "TRUE" is not
  EXPECT_EQ(l.base_quantity, "2");   // from the gross price: the net price's is empty
  // The unit comes from the same element as the quantity. The blank net quantity has the unit H87,
  // and combining that with the gross quantity of 2 would give a wrong base.
  EXPECT_EQ(l.base_unit, "C62");
  ASSERT_EQ(l.allowances_charges.size(), 1u);
  // The XML does give a VAT category here, but it is not taken over for allowances and charges of
  // a line, and no field is recorded for it.
  EXPECT_FALSE(l.allowances_charges[0].vat_category);
  // Both prices have a base quantity in this line. The net price has precedence, so 3 H87 is used
  // and not 2 C62.
  EXPECT_EQ(m.lines[1].base_quantity, "3");
  EXPECT_EQ(m.lines[1].base_unit, "H87");
  // BT-149 appears once, for the second line. The first line's base quantity comes from the gross
  // price and fills the model without a recorded field. The third price allowance, with the amount
  // 1, is missing as well, since the discount was already found.
  EXPECT_EQ(fields(m),
            (Texts{"BT-101=2", "BT-100=100", "BT-99=2", "BT-105=FC", "BT-104=Fracht", "BT-102=S",
                   "BT-103=19", "BT-92=1", "BT-99=3", "BT-99=4.90", "BT-104=Versand", "BT-102=S",
                   "BT-103=19", "BT-148=12", "BT-147=2", "BT-146=10", "BT-136=0.5", "BT-149=3"}));
}

// One line with nearly everything a line item can hold, to check that the members are filled and
// that the fields are recorded in the reader's order.
TEST(CiiReader, LineItem) {
  const InvoiceModel m = read(cii(
      "", "", "",
      "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>"
      "<ram:LineID> 1 </ram:LineID><ram:LineStatusReasonCode>DETAIL</ram:LineStatusReasonCode>"
      "<ram:IncludedNote><ram:Content>a</ram:Content></ram:IncludedNote>"
      "<ram:IncludedNote><ram:Content>b</ram:Content></ram:IncludedNote>"
      "</ram:AssociatedDocumentLineDocument><ram:SpecifiedTradeProduct>"
      "<ram:GlobalID schemeID='0160'>4000001000005</ram:GlobalID>"
      "<ram:SellerAssignedID>S</ram:SellerAssignedID><ram:BuyerAssignedID>B</ram:BuyerAssignedID>"
      "<ram:Name>Stift</ram:Name><ram:Description>blau</ram:Description>"
      "<ram:ApplicableProductCharacteristic><ram:Description>Farbe</ram:Description>"
      "<ram:Value>blau</ram:Value></ram:ApplicableProductCharacteristic>"
      "<ram:ApplicableProductCharacteristic/>"
      "<ram:DesignatedProductClassification><ram:ClassCode listID='IB'>0721</ram:ClassCode>"
      "</ram:DesignatedProductClassification><ram:OriginTradeCountry><ram:ID>DE</ram:ID>"
      "</ram:OriginTradeCountry></ram:SpecifiedTradeProduct>"
      "<ram:SpecifiedLineTradeDelivery><ram:BilledQuantity unitCode='C62'>3</ram:BilledQuantity>"
      "</ram:SpecifiedLineTradeDelivery><ram:SpecifiedLineTradeSettlement><ram:ApplicableTradeTax>"
      "<ram:CategoryCode>S</ram:CategoryCode><ram:RateApplicablePercent>19"
      "</ram:RateApplicablePercent></ram:ApplicableTradeTax><ram:BillingSpecifiedPeriod>"
      "<ram:StartDateTime><udt:DateTimeString format='102'>20240101</udt:DateTimeString>"
      "</ram:StartDateTime><ram:EndDateTime><udt:DateTimeString format='102'>20240131"
      "</udt:DateTimeString></ram:EndDateTime></ram:BillingSpecifiedPeriod>"
      "<ram:SpecifiedTradeSettlementLineMonetarySummation><ram:LineTotalAmount>30"
      "</ram:LineTotalAmount></ram:SpecifiedTradeSettlementLineMonetarySummation>"
      "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>X</ram:IssuerAssignedID>"
      "<ram:TypeCode>916</ram:TypeCode></ram:AdditionalReferencedDocument>"
      "<ram:AdditionalReferencedDocument><ram:IssuerAssignedID>OBJ</ram:IssuerAssignedID>"
      "<ram:TypeCode>130</ram:TypeCode></ram:AdditionalReferencedDocument>"
      "<ram:ReceivableSpecifiedTradeAccountingAccount><ram:ID>KST</ram:ID>"
      "</ram:ReceivableSpecifiedTradeAccountingAccount></ram:SpecifiedLineTradeSettlement>"
      "</ram:IncludedSupplyChainTradeLineItem>"));
  ASSERT_EQ(m.lines.size(), 1u);
  const InvoiceLine& l = m.lines[0];
  // The XML has spaces around the number, so this also checks that text is trimmed.
  EXPECT_EQ(l.id, "1");
  EXPECT_EQ(l.status_reason, "DETAIL");
  // Two separate notes become a single text here, unlike at invoice level, where they stay
  // separate entries. They give one BT-127 accordingly.
  EXPECT_EQ(l.note, "a\nb");
  EXPECT_EQ(l.standard_id, (Identifier{"4000001000005", "0160"}));
  // The second, empty characteristic still counts as an attribute, though it records no field.
  ASSERT_EQ(l.attributes.size(), 2u);
  EXPECT_EQ(l.attributes[1].value, "");
  EXPECT_EQ(l.classifications, (std::vector<Identifier>{{"0721", "IB"}}));
  EXPECT_EQ(l.period.start, "2024-01-01");
  EXPECT_EQ(l.period.end, "2024-01-31");
  // Of the two referenced documents the one with code 130 supplies the object id. The one with
  // code 916 leaves no field behind.
  EXPECT_EQ(l.object_id, "OBJ");
  EXPECT_EQ(l.accounting_ref, "KST");
  // The status reason has no entry here, although the model holds it. BT-158 is recorded without
  // its list id, whereas BT-157 carries its scheme in brackets.
  EXPECT_EQ(fields(m),
            (Texts{"BT-126=1", "BT-127=a\nb", "BT-157=4000001000005  [0160]", "BT-155=S",
                   "BT-156=B", "BT-153=Stift", "BT-154=blau", "BT-160=Farbe", "BT-161=blau",
                   "BT-158=0721", "BT-159=DE", "BT-129=3", "BT-151=S", "BT-152=19",
                   "BT-134=20240101", "BT-135=20240131", "BT-131=30", "BT-128=OBJ", "BT-133=KST"}));
}

// Builds a line for the tree tests. A null pointer leaves the member unset, which differs from
// setting it to some text, so lines without id or without parent can be expressed.
InvoiceLine line(const char* id, const char* parent = nullptr) {
  InvoiceLine l;
  if (id) l.id = id;
  if (parent) l.parent_line_id = parent;
  return l;
}

// The tree as text: "id[sub sub] id ...".
std::string shape(const std::vector<InvoiceLine>& lines) {
  std::string out;
  for (const InvoiceLine& l : lines) {
    // Every level of the recursion starts with its own string, so the separator goes between
    // siblings and not after an opening bracket.
    if (!out.empty()) out += ' ';
    // A line without id is printed as "-", so that it stays visible in the expected text.
    out += l.id.value_or("-");
    if (!l.sub_lines.empty()) {
      out += '[';
      out += shape(l.sub_lines);
      out += ']';
    }
  }
  return out;
}

// Pins down which line becomes the parent when the id is missing, comes later or occurs more than
// once. The answer depends on the lines placed so far, so the order of the flat list matters.
TEST(BuildLineTree, ParentSearchOrder) {
  // The lines stand in flat in the order in which they would occur in the invoice; tree is the
  // expected output of shape().
  struct Case {
    const char* name;
    std::vector<InvoiceLine> flat;
    const char* tree;
  };
  const Case cases[] = {
      {"no parents", {line("1"), line("2")}, "1 2"},
      {"earlier parent", {line("1"), line("2", "1"), line("3", "1")}, "1[2 3]"},
      {"later parent stays on top", {line("2", "1"), line("1")}, "2 1"},
      {"unknown parent stays on top", {line("1"), line("2", "9"), line("3")}, "1 2 3"},
      {"sub-sub-line", {line("1"), line("2", "1"), line("3", "2")}, "1[2[3]]"},
      {"own id is no parent", {line("1", "1")}, "1"},
      {"line without id", {line(nullptr), line("2", "")}, "- 2"},
      // Two lines with id 2: the one on the top level is found before the sub-line.
      {"top level searched first",
       {line("1"), line("2", "1"), line("2"), line("x", "2")},
       "1[2] 2[x]"},
      // Among equal ids in two subtrees: the subtree of the earlier top-level line first,
      // all of it before the sub-lines of the next top-level line.
      {"earlier subtree first",
       {line("a"), line("b"), line("c", "a"), line("X", "b"), line("X", "c"), line("y", "X")},
       "a[c[X[y]]] b[X]"},
      {"level before deeper levels",
       {line("a"), line("b", "a"), line("X", "b"), line("X", "a"), line("y", "X")},
       "a[b[X] X[y]]"},
  };
  for (const Case& c : cases) {
    // A fresh flag for every case, so that one case cannot influence the check of the next.
    bool too_deep = false;
    EXPECT_EQ(shape(build_line_tree(c.flat, too_deep)), c.tree) << c.name;
    EXPECT_FALSE(too_deep) << c.name;
  }
}

// A chain of lines, each naming the one before as its parent, nests only kMaxLineDepth deep;
// the line that would go deeper starts a new chain on the top level.
TEST(BuildLineTree, ChainDepthIsBounded) {
  std::vector<InvoiceLine> flat;
  // With a limit of 32 these are 101 lines: three full chains of 32 and a rest of 5. The rest
  // makes sure that the last chain is an incomplete one.
  const std::size_t n = 3 * kMaxLineDepth + 5;
  for (std::size_t i = 0; i < n; ++i) {
    InvoiceLine l;
    l.id = std::to_string(i);
    // The first line has no parent; computing i - 1 for it would wrap around, as the type is
    // unsigned.
    if (i > 0) l.parent_line_id = std::to_string(i - 1);
    flat.push_back(std::move(l));
  }
  bool too_deep = false;
  const std::vector<InvoiceLine> tree = build_line_tree(std::move(flat), too_deep);
  EXPECT_TRUE(too_deep);
  ASSERT_EQ(tree.size(), 4u);
  EXPECT_EQ(tree[1].id, std::to_string(kMaxLineDepth));
  std::size_t depth = 0;
  // Following the first sub-line is enough to measure the depth, because in this chain a line has
  // at most one.
  for (const InvoiceLine* l = &tree[0]; l; l = l->sub_lines.empty() ? nullptr : &l->sub_lines[0]) {
    ++depth;
  }
  EXPECT_EQ(depth, kMaxLineDepth);
  // Holds pointers and no copies, so the tree has to outlive the list.
  std::vector<const InvoiceLine*> all;
  flatten_lines(tree, all);
  // Cutting the chain must not lose or duplicate a line.
  EXPECT_EQ(all.size(), n);
  // Flattening yields a parent before its sub-lines and one top-level line after the other. For
  // this chain that is the original order.
  for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(all[i]->id, std::to_string(i));
}

// Checks the tree again, this time starting from the XML, together with what belongs to a line's
// position in the document: the context of its fields and its place.
TEST(CiiReader, LinesFromParentLineIds) {
  // A null parent omits the ParentLineID element altogether instead of writing an empty one.
  auto item = [](const char* id, const char* parent) {
    std::string s =
        "<ram:IncludedSupplyChainTradeLineItem><ram:AssociatedDocumentLineDocument>"
        "<ram:LineID>" +
        std::string(id) + "</ram:LineID>";
    if (parent) s += "<ram:ParentLineID>" + std::string(parent) + "</ram:ParentLineID>";
    return s + "</ram:AssociatedDocumentLineDocument></ram:IncludedSupplyChainTradeLineItem>";
  };
  const InvoiceModel m = read(
      cii("", "", "", item("1", nullptr) + item("1.1", "1") + item("2", "3") + item("3", nullptr)));
  EXPECT_EQ(shape(m.lines), "1[1.1] 2 3");
  std::vector<std::string> contexts;
  // The context may be dereferenced because this invoice has no header values: the recorded fields
  // all come from line items.
  for (const InvoiceField& f : m.fields) contexts.push_back(f.value + "@" + *f.context);
  EXPECT_EQ(contexts, (Texts{"1@Position 1", "1.1@Position 2", "2@Position 3", "3@Position 4"}));
  // A line keeps the place of its line item, also as a sub-line.
  EXPECT_EQ(m.lines[0].place, "1");
  // Place 2 is the number of the line item in the XML, not its index among the sub-lines.
  EXPECT_EQ(m.lines[0].sub_lines[0].place, "2");
  EXPECT_EQ(m.lines[1].place, "3");
  EXPECT_EQ(m.lines[2].place, "4");
  // A parent that is not found gives no warning; the line just stays on the top level.
  EXPECT_TRUE(m.parse_warnings.empty());
  nlohmann::json j = m;
  // In the JSON the nesting in subLines already expresses the relation, so neither the parent id
  // nor the place is written out.
  EXPECT_FALSE(j["lines"][0]["subLines"][0].contains("parentLineId"));
  EXPECT_FALSE(j["lines"][0]["subLines"][0].contains("place"));

  std::string chain;
  // The loop includes the limit itself and so creates one line more than can be nested.
  for (std::size_t i = 0; i <= kMaxLineDepth; ++i) {
    // The pointers refer to temporary strings that live until the end of the statement. item()
    // copies their text into its result, so nothing points to them afterwards.
    chain += item(std::to_string(i).c_str(), i ? std::to_string(i - 1).c_str() : nullptr);
  }
  const InvoiceModel deep = read(cii("", "", "", chain));
  // The first chain is filled up to the limit, and the one extra line becomes the second top-level
  // line.
  EXPECT_EQ(deep.lines.size(), 2u);
  // The flag set by build_line_tree reaches the user as this warning. The number is written out in
  // the expected text, so changing kMaxLineDepth means adapting it.
  EXPECT_EQ(deep.parse_warnings,
            Texts{"Unterpositionen tiefer als 32 Ebenen wurden als eigenständige Positionen "
                  "gelesen."});
}

}  // namespace
}  // namespace fakturo
