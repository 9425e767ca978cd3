// Input values of any length in the report: each kind of text that quotes a value (finding
// message, hint, check row, file entry, attachment list, text report, comparison, title) shows
// at most kQuotedValueBytes of it and then "…"; the invoice data keeps the value whole.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fakturo/checking/container_findings.hpp"
#include "fakturo/checking/xml_check.hpp"
#include "fakturo/compare/compare.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/report/report.hpp"
#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

// A UBL invoice with `date` as its issue date, which the date rule refuses when it is no date.
std::string ubl_invoice(const std::string& date) {
  // The date goes into the template unescaped, so a value with markup characters would break the
  // XML instead of reaching the date rule; the tests pass only letters, digits and plain
  // punctuation.
  return R"(<?xml version="1.0" encoding="UTF-8"?>
<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2"
 xmlns:cac="urn:oasis:names:specification:ubl:schema:xsd:CommonAggregateComponents-2"
 xmlns:cbc="urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2">
  <cbc:CustomizationID>urn:cen.eu:en16931:2017</cbc:CustomizationID>
  <cbc:ID>R-1</cbc:ID>
  <cbc:IssueDate>)" +
         date + R"(</cbc:IssueDate>
  <cbc:InvoiceTypeCode>380</cbc:InvoiceTypeCode>
  <cbc:DocumentCurrencyCode>EUR</cbc:DocumentCurrencyCode>
</Invoice>
)";
}

// The result refers into the given vector. A caller that passes a temporary vector must copy the
// text out in the same expression, as the places below do by returning a string by value.
const Finding& finding_of(const std::vector<Finding>& findings, std::string_view rule) {
  for (const Finding& f : findings)
    if (f.rule == rule) return f;
  // ADD_FAILURE records the failure but does not leave the function, so there has to be something
  // to refer to; the static empty finding outlives the call.
  static const Finding none{};
  ADD_FAILURE() << "no finding " << rule;
  return none;
}

// Only the name varies. The content is a stub that need not fit the check result, because
// report_of takes the two separately.
AnalysisFile xml_file(std::string name) {
  return {std::move(name), std::nullopt, 4, std::string(64, 'c'), "<a/>"};
}

// A result filled by hand, without running check_xml, so that a place can set a single field, such
// as the seller name or the number, and follow it into the report.
XmlCheckResult readable_invoice() {
  XmlCheckResult r;
  r.invoice.format.syntax = Syntax::ubl;
  r.invoice.format.document = DocumentKind::invoice;
  r.invoice.format.standard = Standard::en16931;
  r.invoice.format.einvoice_capable = true;
  r.official.applied = true;
  r.official.evaluated = 1;
  r.official.xsd = "UBL 2.1 Invoice";
  return r;
}

// The input borrows both arguments by pointer, so they must live through build_report; temporaries
// in the caller's expression do.
Report report_of(const XmlCheckResult& result, const AnalysisFile& file) {
  AnalysisInput in;
  in.xml_file = &file;
  in.xml_result = &result;
  return build_report(in, {});
}

EmbeddedFile invoice_attachment(std::string name) {
  EmbeddedFile f;
  f.name = std::move(name);
  f.af_relationship = "Alternative";
  f.in_af = true;
  f.is_invoice_xml = true;
  return f;
}

// The name also ends up in the test name, so it must be unique and made of letters, digits and
// underscores.
struct Place {
  const char* name;
  // The text of this place when the input holds the value.
  std::function<std::string(const std::string& value)> text;
};

// Each entry builds the smallest input that carries the value to one output and returns that
// output. A new output that quotes values needs an entry here, and both parameterised tests then
// cover it.
const Place kPlaces[] = {
    {"finding_message",
     [](const std::string& value) {
       auto checked = check_xml(ubl_invoice(value));
       // The error text stands in for the place's text, so a failed expectation prints why the
       // check gave no result.
       if (!checked) return checked.error();
       return finding_of(checked->findings, "FORMAT-DATE").message;
     }},
    {"finding_hint",
     [](const std::string& value) {
       RuleSetRun run;
       run.failed = {{"BR-01", "fatal", "[BR-01] Text", value, "false()"}};
       OfficialResult result;
       apply_rule_answer(result, readable_invoice().invoice.format, {{RuleSet::en16931_ubl, run}});
       return finding_of(result.findings, "BR-01").hint.value_or("");
     }},
    {"check_row",
     [](const std::string& value) {
       // The value becomes the root's namespace, which check_xml refuses; its error then travels
       // through xml_error into the first check row.
       auto checked = check_xml("<Invoice xmlns=\"" + value + "\"/>");
       EXPECT_FALSE(checked);
       const AnalysisFile file = xml_file("r.xml");
       AnalysisInput in;
       in.xml_file = &file;
       // EXPECT_FALSE lets the lambda go on, so the error is read only if there is one.
       if (!checked) in.xml_error = checked.error();
       return build_report(in, {}).verdict.checks.at(0).text;
     }},
    {"file_entry",
     [](const std::string& value) {
       return report_of(readable_invoice(), xml_file(value)).files.at(0).name;
     }},
    {"attachment_list",
     [](const std::string& value) {
       PdfAnalysis pdf;
       pdf.attachments = {invoice_attachment(value)};
       return pdf_info(pdf).attachments.at(0).name;
     }},
    {"container_finding",
     [](const std::string& value) {
       PdfAnalysis pdf;
       pdf.pdfa_part = "3";
       pdf.fx_namespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
       pdf.attachments = {invoice_attachment(value)};
       // Index of the single attachment added above.
       pdf.invoice_attachment = 0;
       return finding_of(container_findings(pdf, nullptr), "AF-04").message;
     }},
    {"unused_invoice_finding",
     [](const std::string& value) {
       PdfAnalysis pdf;
       pdf.unused_invoice = {UnusedInvoiceXml::Why::not_extracted, value, "Nicht geladen."};
       return finding_of(container_findings(pdf, nullptr), "HYB-01").message;
     }},
    {"text_report",
     [](const std::string& value) {
       XmlCheckResult result = readable_invoice();
       result.invoice.seller.name = value;
       return report_of(result, xml_file("r.xml")).text;
     }},
    {"title",
     [](const std::string& value) {
       XmlCheckResult result = readable_invoice();
       result.invoice.number = value;
       return report_of(result, xml_file("r.xml")).title;
     }},
    {"comparison",
     [](const std::string& value) {
       InvoiceModel model;
       model.seller.name = value;
       // No pages are needed: a value that is not found still gives an item. The seller name is
       // the only value set, so it is item 0.
       const CompareResult result = compare_with_page_texts(model, {});
       return result.items.at(0).xml_value;
     }},
};

// GoogleTest finds this overload through the namespace of Place and prints the name in messages
// instead of the object's raw bytes.
void PrintTo(const Place& p, std::ostream* os) { *os << p.name; }

class QuotedValue : public testing::TestWithParam<Place> {};

TEST_P(QuotedValue, LongerThanTheBoundIsCutWithAnEllipsis) {
  // The one-byte letters fill the bound exactly, so the cut falls right behind the last Z and
  // cannot split a character.
  const std::string value = std::string(kQuotedValueBytes, 'Z') + "-hinter-der-Grenze";
  const std::string text = GetParam().text(value);
  EXPECT_NE(text.find(std::string(kQuotedValueBytes, 'Z') + "…"), std::string::npos) << text;
  // The tail must appear nowhere in the text, which also catches a second, uncut quotation beside
  // the shortened one.
  EXPECT_EQ(text.find("hinter-der-Grenze"), std::string::npos);
}

TEST_P(QuotedValue, AtTheBoundIsQuotedWhole) {
  // The value has exactly kQuotedValueBytes bytes. Its differing last byte shows a cut that comes
  // one byte too early.
  const std::string value = std::string(kQuotedValueBytes - 1, 'Z') + "!";
  const std::string text = GetParam().text(value);
  EXPECT_NE(text.find(value), std::string::npos) << text;
  EXPECT_EQ(text.find(value + "…"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Places, QuotedValue, testing::ValuesIn(kPlaces),
                         [](const auto& info) { return std::string(info.param.name); });

// The invoice data holds the value once and whole; the finding and the text report quote it.
TEST(QuotedValue, InvoiceDataKeepsTheValueWhole) {
  const std::string value = std::string(3 * kQuotedValueBytes, '7') + "-Ende";
  auto checked = check_xml(ubl_invoice(value));
  // The assertion ends the test here, because the result is dereferenced below.
  ASSERT_TRUE(checked) << checked.error();
  const AnalysisFile file = xml_file("r.xml");
  const nlohmann::json report = report_json(report_of(*checked, file));
  EXPECT_EQ(report["invoice"]["issueDate"], value);
  const std::string printed = report.dump();
  std::size_t whole = 0;
  for (std::size_t at = printed.find(value); at != std::string::npos;
       at = printed.find(value, at + 1))
    ++whole;
  // A shortened copy lacks "-Ende" and is not counted, so a count of 2 would mean that some text
  // repeats the value uncut.
  EXPECT_EQ(whole, 1u);
  // dump() leaves non-ASCII characters unescaped by default, so the ellipsis can be searched for
  // as it is written here.
  EXPECT_NE(printed.find(std::string(kQuotedValueBytes, '7') + "…"), std::string::npos);
}

}  // namespace
}  // namespace fakturo
