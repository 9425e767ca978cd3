// The XML check entry: root recognition, errors passed on, the plausibility stage under its
// failure catch, and the merge with the official checks.
#include <gtest/gtest.h>

#include <stdexcept>

#include "base/failure.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/plausibility/plausibility.hpp"

namespace fakturo {
namespace {

constexpr const char* kUblInvoiceNs = "urn:oasis:names:specification:ubl:schema:xsd:Invoice-2";
constexpr const char* kUblCreditNoteNs =
    "urn:oasis:names:specification:ubl:schema:xsd:CreditNote-2";
constexpr const char* kZf1Ns = "urn:ferd:CrossIndustryDocument:invoice:1p0";

// An empty namespace leaves the xmlns attribute out altogether instead of writing it with an empty
// value.
std::string root_only(const std::string& name, const std::string& ns) {
  return "<" + name + (ns.empty() ? "" : " xmlns=\"" + ns + "\"") + "/>";
}

// A UBL invoice that the rules accept but for its missing due date and payment terms (BR-CO-25).
std::string small_ubl_invoice() {
  // The amounts agree with each other: one unit at 100.00, 19 percent tax of 19.00, 119.00 to pay.
  // Changing one alone would break the sums, while the merge test counts on exactly one error. The
  // layout matters too: a test below cuts out the currency line by its exact text, indentation
  // included.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
  <cbc:CustomizationID>urn:cen.eu:en16931:2017</cbc:CustomizationID>
  <cbc:ID>R-1</cbc:ID>
  <cbc:IssueDate>2024-05-01</cbc:IssueDate>
  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
  <cac:AccountingSupplierParty><cac:Party>
    <cac:PostalAddress><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    <cac:PartyTaxScheme><cbc:CompanyID>DE123456789</cbc:CompanyID><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:PartyTaxScheme>
    <cac:PartyLegalEntity><cbc:RegistrationName>Verkäufer</cbc:RegistrationName></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingSupplierParty>
  <cac:AccountingCustomerParty><cac:Party>
    <cac:PostalAddress><cac:Country><cbc:IdentificationCode>DE</cbc:IdentificationCode></cac:Country></cac:PostalAddress>
    <cac:PartyLegalEntity><cbc:RegistrationName>Käufer</cbc:RegistrationName></cac:PartyLegalEntity>
  </cac:Party></cac:AccountingCustomerParty>
  <cac:TaxTotal>
    <cbc:TaxAmount currencyID="EUR">19.00</cbc:TaxAmount>
    <cac:TaxSubtotal>
      <cbc:TaxableAmount currencyID="EUR">100.00</cbc:TaxableAmount>
      <cbc:TaxAmount currencyID="EUR">19.00</cbc:TaxAmount>
      <cac:TaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:TaxCategory>
    </cac:TaxSubtotal>
  </cac:TaxTotal>
  <cac:LegalMonetaryTotal>
    <cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>
    <cbc:TaxExclusiveAmount currencyID="EUR">100.00</cbc:TaxExclusiveAmount>
    <cbc:TaxInclusiveAmount currencyID="EUR">119.00</cbc:TaxInclusiveAmount>
    <cbc:PayableAmount currencyID="EUR">119.00</cbc:PayableAmount>
  </cac:LegalMonetaryTotal>
  <cac:InvoiceLine>
    <cbc:ID>1</cbc:ID>
    <cbc:InvoicedQuantity unitCode="C62">1</cbc:InvoicedQuantity>
    <cbc:LineExtensionAmount currencyID="EUR">100.00</cbc:LineExtensionAmount>
    <cac:Item>
      <cbc:Name>Beratung</cbc:Name>
      <cac:ClassifiedTaxCategory><cbc:ID>S</cbc:ID><cbc:Percent>19</cbc:Percent><cac:TaxScheme><cbc:ID>VAT</cbc:ID></cac:TaxScheme></cac:ClassifiedTaxCategory>
    </cac:Item>
    <cac:Price><cbc:PriceAmount currencyID="EUR">100.00</cbc:PriceAmount></cac:Price>
  </cac:InvoiceLine>
</Invoice>
)";
}

// One input that check_xml must refuse. The name becomes part of the test name, so it has to be
// unique and made of letters, digits and underscores; the error is compared as a whole.
struct RefusedCase {
  const char* name;
  std::string bytes;
  std::string error;
};

// Invoice in the credit note namespace and the reverse are both refused, so root name and
// namespace must match as a pair. The prefixed root shows that the message gives the local name,
// Fattura, without its prefix.
std::vector<RefusedCase> refused_cases() {
  // Starts with the closing quotation mark, so that the namespace goes directly before it; without
  // a namespace the message shows an empty pair of quotation marks.
  const std::string unknown_tail =
      "“. Unterstützt werden UBL 2.1 Invoice/CreditNote und UN/CEFACT CII.";
  // Orders get their own text even where the namespace is absent or a foreign one, as in the last
  // two of the three cases that use it.
  const std::string order = "Die Datei ist eine Bestellung (Order-X / UBL Order), keine Rechnung.";
  return {
      {"invoice_in_credit_note_namespace", root_only("Invoice", kUblCreditNoteNs),
       std::string("Unbekanntes XML-Format: Wurzelelement <Invoice> im Namensraum „") +
           kUblCreditNoteNs + unknown_tail},
      {"invoice_without_namespace", root_only("Invoice", ""),
       "Unbekanntes XML-Format: Wurzelelement <Invoice> im Namensraum „" + unknown_tail},
      {"credit_note_in_invoice_namespace", root_only("CreditNote", kUblInvoiceNs),
       std::string("Unbekanntes XML-Format: Wurzelelement <CreditNote> im Namensraum „") +
           kUblInvoiceNs + unknown_tail},
      {"prefixed_other_root", "<p:Fattura xmlns:p=\"urn:x\"/>",
       "Unbekanntes XML-Format: Wurzelelement <Fattura> im Namensraum „urn:x" + unknown_tail},
      {"ubl_order", root_only("Order", "urn:oasis:names:specification:ubl:schema:xsd:Order-2"),
       order},
      {"order_without_namespace", root_only("Order", ""), order},
      {"order_x", root_only("SCRDMCCBDACIOMessageStructure", "urn:x"), order},
      // Decoding and parsing messages are passed on unchanged.
      {"invalid_utf8", "<Invoice>\xFF</Invoice>", "Die Datei ist kein gültiges UTF-8."},
      {"doctype",
       "<!DOCTYPE Invoice><Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:"
       "Invoice-2\"/>",
       "Die XML-Datei enthält eine DTD. DTDs werden aus Sicherheitsgründen (XXE) nicht "
       "verarbeitet – E-Rechnungen benötigen keine DTD."},
      {"empty", "", "XML ist nicht wohlgeformt: line 1, column 1: no element found"},
  };
}

class CheckXmlRefused : public testing::TestWithParam<RefusedCase> {};

TEST_P(CheckXmlRefused, WithItsGermanText) {
  const auto result = check_xml(GetParam().bytes);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), GetParam().error);
}

// The generator puts the case name in place of the running number, so a failure reads
// Roots/CheckXmlRefused.WithItsGermanText/doctype.
INSTANTIATE_TEST_SUITE_P(Roots, CheckXmlRefused, testing::ValuesIn(refused_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Keeps order and repeats, so comparing the list with an expected one also catches an extra or
// doubled finding.
std::vector<std::string> rules(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(f.rule);
  return out;
}

// Follows one invoice through the whole check: recognition of the format, the fields read, the
// text kept and the findings merged. The error count shows the merge at work: BR-CO-25 comes from
// both rule runs, and keeping both would give 2 instead of 1.
TEST(CheckXml, ReadsClassifiesAndMergesWithTheOfficialChecks) {
  const auto result = check_xml(small_ubl_invoice());
  ASSERT_TRUE(result.ok()) << result.error();
  const InvoiceFormat& f = result->invoice.format;
  EXPECT_EQ(f.syntax, Syntax::ubl);
  EXPECT_EQ(f.document, DocumentKind::invoice);
  EXPECT_EQ(f.root_namespace, kUblInvoiceNs);
  EXPECT_EQ(f.label, "EN 16931 · EN 16931 (COMFORT) · UBL");
  EXPECT_EQ(result->invoice.number, "R-1");
  EXPECT_FALSE(result->invoice.fields.empty());
  EXPECT_EQ(result->text.view(), small_ubl_invoice());
  // The invoice has neither due date nor payment terms: the own BR-CO-25 gives way to the
  // official one of the same rule, and no "OK" is left. The official record keeps no findings
  // of its own. The invoice is schema-valid.
  EXPECT_EQ(rules(result->findings), (std::vector<std::string>{"BR-CO-25"}));
  EXPECT_TRUE(result->official.findings.empty());
  EXPECT_TRUE(result->official.applied);
  EXPECT_EQ(result->official.xsd, "UBL 2.1 Invoice");
  EXPECT_EQ(result->summary.errors, 1u);
  EXPECT_EQ(result->summary.infos, 0u);
}

// A CII root in the ZUGFeRD 1.0 namespace is read as CII, with one parse warning that the
// plausibility rules pass on.
TEST(CheckXml, CiiRootInAnotherNamespaceWarns) {
  // The root is empty, so further findings may follow the warning; the test looks only at the
  // first entry of each list, which fixes the parse warning's place at the front.
  const auto result = check_xml(root_only("CrossIndustryInvoice", kZf1Ns));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->invoice.format.syntax, Syntax::cii);
  ASSERT_FALSE(result->invoice.parse_warnings.empty());
  EXPECT_EQ(result->invoice.parse_warnings[0],
            std::string("Unerwarteter CII-Namensraum: ") + kZf1Ns);
  ASSERT_FALSE(result->findings.empty());
  EXPECT_EQ(result->findings[0].rule, "PARSE");
  EXPECT_EQ(result->findings[0].message, std::string("Unerwarteter CII-Namensraum: ") + kZf1Ns);
}

// The root name decides here, not the namespace: the same namespace with CrossIndustryInvoice is
// read as cii in the test above.
TEST(CheckXml, ZugferdOneRootIsItsOwnSyntax) {
  const auto result = check_xml(root_only("CrossIndustryDocument", kZf1Ns));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->invoice.format.syntax, Syntax::zugferd1);
  EXPECT_EQ(result->invoice.format.document, DocumentKind::invoice);
}

// The failure hook sees every caught failure; the tests keep it quiet and count its calls.
int g_failures = 0;
void count_failure(std::string_view) { ++g_failures; }

// Installs the counting hook around each test. The count is reset in SetUp because it outlives the
// single test, and TearDown removes the hook so that tests running later do not reach the counter.
class PlausibilityFailure : public testing::Test {
 protected:
  void SetUp() override {
    g_failures = 0;
    base::set_failure_hook(&count_failure);
  }
  void TearDown() override { base::set_failure_hook(nullptr); }

  // Holds what both tests expect after a failed rule run. The ASSERT only leaves this function,
  // not the calling test, so the caller's check of g_failures still runs.
  static void expect_single_intern_warning(const XmlCheckResult& r) {
    // The one own finding first, then only official ones.
    ASSERT_FALSE(r.findings.empty());
    EXPECT_EQ(r.findings[0].rule, "INTERN");
    // Starts at 1 to pass over the INTERN warning itself. Another finding of the plausibility
    // layer would mean that something raised before the exception was kept.
    for (std::size_t i = 1; i < r.findings.size(); ++i)
      EXPECT_NE(r.findings[i].layer, Layer::plausibility) << r.findings[i].rule;
    const Finding& f = r.findings[0];
    EXPECT_EQ(f.severity, Severity::warning);
    EXPECT_EQ(f.layer, Layer::plausibility);
    EXPECT_EQ(f.message,
              "Die zusätzlichen Plausibilitätsprüfungen konnten für diese Datei nicht ausgeführt "
              "werden (ungewöhnliche Werte).");
    EXPECT_FALSE(f.bt.has_value());
    EXPECT_FALSE(f.hint.has_value());
    EXPECT_EQ(r.summary.warnings, 1u);
  }
};

// A rule run that throws after raising findings: they are discarded, the one INTERN warning
// takes their place, the hook hears of it once and the official checks still run.
TEST_F(PlausibilityFailure, ThrowingStageGivesOneInternWarning) {
  // The invoice lacks its currency, so the stages before the failure raise BR-05.
  std::string bytes = small_ubl_invoice();
  // The length covers the whole line with its newline. If the start of the line were not found,
  // find would give npos and erase would throw std::out_of_range, so the test could not go on with
  // an unchanged invoice.
  bytes.erase(bytes.find("  <cbc:DocumentCurrencyCode>"),
              std::string("  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>\n").size());
  const auto result = check_xml(bytes, [](const InvoiceModel& model, FindingBound&) {
    PlausibilitySettings settings;
    // Throws only when code_lists is about to run. The exception leaves run_plausibility_rules
    // before it can return its vector, which is why the findings of the earlier stages are lost.
    settings.before_stage = [](RuleStage stage) {
      if (stage == RuleStage::code_lists) throw std::runtime_error("stage failed");
    };
    return run_plausibility_rules(model, settings);
  });
  // A failure of the own rules is not a failure of the check: the result is still ok and carries
  // the warning.
  ASSERT_TRUE(result.ok()) << result.error();
  expect_single_intern_warning(*result);
  EXPECT_EQ(g_failures, 1);
}

TEST_F(PlausibilityFailure, AnyExceptionIsCaught) {
  // The lambda's return type is written out because a body that only throws would otherwise be
  // deduced as void and not give the vector of findings.
  const auto result = check_xml(small_ubl_invoice(),
                                [](const InvoiceModel&, FindingBound&) -> std::vector<Finding> {
                                  throw 42;  // not even a std::exception
                                });
  ASSERT_TRUE(result.ok()) << result.error();
  expect_single_intern_warning(*result);
  EXPECT_EQ(g_failures, 1);
}

}  // namespace
}  // namespace fakturo
