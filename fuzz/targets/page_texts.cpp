// The page-text file reader and the comparison of a fixed invoice with the pages read (or with
// the bytes as one page when they are no valid page-text file).
#include "app/page_texts.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "fakturo/compare/compare.hpp"
#include "fakturo/reading/ubl_reader.hpp"
#include "fakturo/reading/xml_parse.hpp"
#include "targets.hpp"

namespace fakturo::fuzz {
namespace {

// The amounts hang together: 1.5 times 63.333 is 94.9995, rounded to the line's 95.00; 19 percent
// of that is 18.05, and together they make 113.05, stated here with a minus sign. The quantity is
// written with a decimal comma. The pieces are joined into one literal without added spaces, so a
// break inside an element must not bring in blanks that would become part of its text.
constexpr std::string_view kInvoice =
    "<Invoice xmlns='urn:oasis:names:specification:ubl:schema:xsd:Invoice-2'"
    " xmlns:cac='urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2'"
    " xmlns:cbc='urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2'>"
    "<cbc:ID>RE-2024-001</cbc:ID><cbc:IssueDate>2024-03-05</cbc:IssueDate>"
    "<cbc:DueDate>2024-04-04</cbc:DueDate><cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>"
    "<cbc:BuyerReference>04011000-12345-34</cbc:BuyerReference>"
    "<cac:AccountingSupplierParty><cac:Party><cac:PostalAddress><cbc:StreetName>Musterstraße 12"
    "</cbc:StreetName><cbc:CityName>Berlin</cbc:CityName><cbc:PostalZone>10115</cbc:PostalZone>"
    "</cac:PostalAddress><cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID>"
    "</cac:PartyTaxScheme><cac:PartyLegalEntity><cbc:RegistrationName>Muster GmbH"
    "</cbc:RegistrationName></cac:PartyLegalEntity></cac:Party></cac:AccountingSupplierParty>"
    "<cac:PaymentMeans><cbc:PaymentMeansCode>58</cbc:PaymentMeansCode><cac:PayeeFinancialAccount>"
    "<cbc:ID>DE75512108001245126199</cbc:ID></cac:PayeeFinancialAccount></cac:PaymentMeans>"
    "<cac:TaxTotal><cbc:TaxAmount currencyID='EUR'>18.05</cbc:TaxAmount><cac:TaxSubtotal>"
    "<cbc:TaxableAmount currencyID='EUR'>95.00</cbc:TaxableAmount><cbc:TaxAmount currencyID='EUR'>"
    "18.05</cbc:TaxAmount><cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent>"
    "</cac:TaxCategory></cac:TaxSubtotal></cac:TaxTotal><cac:LegalMonetaryTotal>"
    "<cbc:LineExtensionAmount currencyID='EUR'>95.00</cbc:LineExtensionAmount>"
    "<cbc:PayableAmount currencyID='EUR'>-113.05</cbc:PayableAmount></cac:LegalMonetaryTotal>"
    "<cac:InvoiceLine><cbc:ID>1</cbc:ID><cbc:InvoicedQuantity unitCode='C62'>1,5"
    "</cbc:InvoicedQuantity><cbc:LineExtensionAmount currencyID='EUR'>95.00"
    "</cbc:LineExtensionAmount><cac:Item><cbc:Name>Beratung März</cbc:Name></cac:Item>"
    "<cac:Price><cbc:PriceAmount currencyID='EUR'>63.333</cbc:PriceAmount></cac:Price>"
    "</cac:InvoiceLine></Invoice>";

// Takes the invoice through the same parser and UBL reader as a real file, so the model has the
// shape the comparison normally gets. If the literal no longer parses, the result is an empty
// model and no error, and the target would go on with nothing to compare; check this after editing
// the text.
InvoiceModel fixed_model() {
  InvoiceModel model;
  auto doc = parse_xml(kInvoice);
  if (!doc) return model;
  FieldCollector fc;
  read_ubl((*doc)->document_element(), fc, model);
  // read_ubl puts its results in two places, the model and the collector; without this move the
  // collected fields would be lost with the collector.
  model.fields = std::move(fc.fields);
  return model;
}

}  // namespace

void fuzz_page_texts(const std::uint8_t* data, std::size_t size) {
  // Built on the first call and kept for later ones, so that a run spends its time on the input
  // instead of on parsing the same invoice. It is const because all inputs share it: none may
  // leave a trace for the next.
  static const InvoiceModel model = fixed_model();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto pages = parse_page_texts(bytes);
  // Bytes that are no page-text file become a single page, so the comparison runs on every input,
  // even before the fuzzer has found the file format. An empty input that fails to parse gives one
  // empty page, not zero pages.
  const std::vector<std::string> texts =
      pages ? std::move(*pages) : std::vector<std::string>{std::string(bytes)};
  (void)compare_with_page_texts(model, texts);
}

}  // namespace fakturo::fuzz
