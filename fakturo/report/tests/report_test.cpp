// The report object as printed: result flags, file items, the XML text, labelled findings, the
// invoice summary and the parts copied from the run.
#include "fakturo/report/report.hpp"

#include <gtest/gtest.h>

#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// Checks the JSON object of a whole report, either from a Report filled by hand or from
// build_report run on an AnalysisInput. The hand-filled reports isolate the mapping to JSON, while
// the built ones also cover what is copied from the input. AnalysisInput holds pointers to the
// files and the check result, so these are locals that must live until build_report has returned.
// FlagCase is one row of the flag table: a verdict code, its JSON word and the three booleans
// expected for it.
struct FlagCase {
  VerdictCode code;
  const char* word;
  bool xml_check_passed;
  bool file_check_passed;
  bool en16931_data;
};

// Adds no state of its own; it ties the table of FlagCase rows to the test body, which runs once
// for each row.
class ResultFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(ResultFlags, FollowTheCode) {
  const FlagCase& c = GetParam();
  // Only the code is set and the rest of the verdict keeps its defaults, so the three flags have
  // to follow from the code alone.
  Report report;
  report.verdict.code = c.code;
  const json result = report_json(report)["result"];
  EXPECT_EQ(result["code"], c.word);
  EXPECT_EQ(result["xmlCheckPassed"], c.xml_check_passed);
  EXPECT_EQ(result["fileCheckPassed"], c.file_check_passed);
  EXPECT_EQ(result["en16931Data"], c.en16931_data);
}

// The three codes that begin with "passed" set xmlCheckPassed, but only plain "passed" also sets
// fileCheckPassed. en16931Data stays true for "failed" and "incomplete" and is false for the last
// three rows. The words double as test names, which works because they consist of letters, digits
// and underscores, as GoogleTest requires. A new word with a hyphen would need converting.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultFlags,
    testing::Values(
        FlagCase{VerdictCode::passed, "passed", true, true, true},
        FlagCase{VerdictCode::passed_pdf_defect, "passed_pdf_defect", true, false, true},
        FlagCase{VerdictCode::passed_container_defect, "passed_container_defect", true, false,
                 true},
        FlagCase{VerdictCode::failed, "failed", false, false, true},
        FlagCase{VerdictCode::incomplete, "incomplete", false, false, true},
        FlagCase{VerdictCode::profile_not_checked, "profile_not_checked", false, false, false},
        FlagCase{VerdictCode::no_einvoice, "no_einvoice", false, false, false},
        FlagCase{VerdictCode::xml_unreadable, "xml_unreadable", false, false, false}),
    [](const auto& info) { return std::string(info.param.word); });

TEST(Report, ResultCopiesTheVerdictAndCarriesTheScope) {
  Report report;
  report.verdict.status = VerdictStatus::limited;
  report.verdict.title = "T";
  report.verdict.text = std::string("X");
  const json result = report_json(report)["result"];
  EXPECT_EQ(result["status"], "limited");
  EXPECT_EQ(result["title"], "T");
  EXPECT_EQ(result["text"], "X");
  EXPECT_EQ(result["scope"],
            "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. "
            "Das Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die "
            "Erbringung der Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder "
            "Rechtsberatung.");
  // Eight keys: status, title, text and scope from this test, plus code and the three flags
  // checked above. A new key in the result object has to be added here too.
  EXPECT_EQ(result.size(), 8u);
}

// A hybrid PDF alone: the PDF item says "file", the embedded XML item "embedded", path null.
TEST(Report, FileItemsOfAHybridPdf) {
  // The size is a value of its own: 9 is reported although the content has five characters. The
  // same holds for the XML, with 3 against four.
  const AnalysisFile pdf{"r.pdf", "r.pdf", 9, "aa", "%PDF-"};
  const AnalysisFile xml{"factur-x.xml", std::nullopt, 3, "bb", "<a/>"};
  AnalysisInput in;
  in.pdf_file = &pdf;
  // Both files carry an error and no check result, and still both must be listed, the PDF first.
  in.pdf_error = "PDF kann nicht gelesen werden";
  in.xml_file = &xml;
  in.xml_source = FileSource::embedded;
  in.xml_error = "kaputt";
  EXPECT_EQ(
      report_json(build_report(in, {}))["files"],
      json::parse(R"([{"name":"r.pdf","path":"r.pdf","sha256":"aa","size":9,"source":"file"},)"
                  R"({"name":"factur-x.xml","path":null,"sha256":"bb","size":3,)"
                  R"("source":"embedded"}])"));
}

// Three outcomes are told apart: not asked for, the key is absent; asked for without an XML file,
// it is null; asked for with a checked XML, it is the text.
TEST(Report, XmlTextOnlyWhenAskedFor) {
  const AnalysisFile pdf{"r.pdf", "r.pdf", 9, "aa", "%PDF-"};
  AnalysisInput without_xml;
  without_xml.pdf_file = &pdf;
  ReportOptions asked;
  asked.want_xml_text = true;
  EXPECT_FALSE(report_json(build_report(without_xml, {})).contains("xmlText"));
  EXPECT_TRUE(report_json(build_report(without_xml, asked))["xmlText"].is_null());
  XmlCheckResult result;
  result.text = XmlText::holding("<Invoice/>");
  const AnalysisFile xml{"r.xml", "r.xml", 10, "cc", "<Invoice/>"};
  AnalysisInput with_xml;
  with_xml.xml_file = &xml;
  // The result is linked by pointer, like the file, and must outlive the build_report call below.
  with_xml.xml_result = &result;
  EXPECT_EQ(report_json(build_report(with_xml, asked))["xmlText"], "<Invoice/>");
}

TEST(Report, FindingsGainLabelsOfBusinessTerms) {
  Report report;
  // Appends straight to the report's findings with fixed severity, layer and message, so the
  // entries differ only in rule and business term.
  const auto add = [&](const char* rule, std::optional<std::string> bt) {
    report.findings.push_back({Severity::error, rule, Layer::cen_rules, bt, "m", std::nullopt});
  };
  // Of the four entries only this one may get a label. The others stand for a group id, no term at
  // all, and a BT id without a label.
  add("BR-01", "BT-1");
  add("BR-x", "BG-4");
  add("R", std::nullopt);
  add("Q", "BT-137");
  const json findings = report_json(report)["findings"];
  // Stops the test if the count is wrong, because the lines below index up to 3.
  ASSERT_EQ(findings.size(), 4u);
  EXPECT_EQ(findings[0]["btLabel"], "Rechnungsnummer");
  EXPECT_EQ(findings[0]["bt"], "BT-1");
  for (std::size_t i : {1u, 2u, 3u}) EXPECT_FALSE(findings[i].contains("btLabel")) << i;
  EXPECT_FALSE(findings[2].contains("bt"));
  // The term itself is kept even when it has no label, and the missing hint leaves no key behind.
  EXPECT_EQ(findings[3], json::parse(R"j({"bt":"BT-137","layer":"EN 16931 (CEN)","message":"m",)j"
                                     R"j("rule":"Q","severity":"error"})j"));
}

TEST(Report, InvoiceSummary) {
  InvoiceModel m;
  m.number = "R-1";
  m.issue_date = "2024-05-01";
  m.type_code = "380";
  m.currency = "EUR";
  // An empty string counts as missing and becomes null, just like the order reference that is
  // never set. The seller's VAT id repeats this for a nested field.
  m.buyer_reference = "";
  m.payment.due_date = "2024-05-31";
  m.format.label = "XRechnung 3.0 · UBL";
  m.format.profile = Profile::xrechnung_cius;
  m.seller.name = "Verkäufer GmbH";
  m.seller.vat_id = "";
  // The summary flattens the seller: contact e-mail, address country and postcode move up to one
  // level beside the name.
  m.seller.contact.email = "a@b.de";
  m.seller.address.country = "DE";
  m.seller.address.postcode = "10115";
  // Only the first part of the identifier reaches the summary; "EM" does not appear in the
  // expected JSON.
  m.seller.endpoint = Identifier{"a@b.de", "EM"};
  m.totals.tax_exclusive = "100.00";
  m.totals.tax_total = "19.00";
  m.totals.tax_inclusive = "119.00";
  // Two top-level lines hold three sub-lines between them, and lineCount must be 2, not 5.
  m.lines.resize(2);
  m.lines[0].sub_lines.resize(2);
  m.lines[1].sub_lines.resize(1);
  Report report;
  // The buyer was never filled, yet it has to appear as an object whose values are all null. In
  // the same way payable is null beside three amounts that are set.
  report.invoice = invoice_summary(m);
  EXPECT_EQ(report_json(report)["invoice"], json::parse(R"j({
    "number": "R-1", "issueDate": "2024-05-01", "dueDate": "2024-05-31", "typeCode": "380",
    "currency": "EUR", "buyerReference": null, "orderReference": null,
    "format": "XRechnung 3.0 · UBL", "profile": "XRechnung (CIUS)",
    "seller": {"name": "Verkäufer GmbH", "vatId": null, "email": "a@b.de", "contactName": null,
               "country": "DE", "postcode": "10115", "endpoint": "a@b.de"},
    "buyer": {"name": null, "vatId": null, "email": null, "contactName": null, "country": null,
              "postcode": null, "endpoint": null},
    "totals": {"net": "100.00", "tax": "19.00", "gross": "119.00", "payable": null},
    "lineCount": 2
  })j"));
}

// The invoice is null both for an XML that has only an error and for a default Report. An empty
// model is different: it does give a summary, with a line count of 0.
TEST(Report, NoInvoiceWithoutCheckResult) {
  const AnalysisFile xml{"r.xml", "r.xml", 1, "cc", "x"};
  AnalysisInput in;
  in.xml_file = &xml;
  in.xml_error = "kaputt";
  EXPECT_TRUE(report_json(build_report(in, {}))["invoice"].is_null());
  EXPECT_TRUE(report_json(Report{})["invoice"].is_null());
  EXPECT_EQ(invoice_summary(InvoiceModel{}).line_count, 0u);
}

TEST(Report, CopiesTheRest) {
  XmlCheckResult result;
  // The invoice number wins over the file name as title, so "R-1" is expected below and not
  // "r.xml".
  result.invoice.number = "R-1";
  result.official.rule_sets = {"EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)"};
  const AnalysisFile xml{"r.xml", "r.xml", 1, "cc", "x"};
  AnalysisInput in;
  in.xml_file = &xml;
  in.xml_result = &result;
  // The built report is kept so that the JSON can be compared with its own verdict, summary and
  // text instead of repeating those texts here.
  const Report report = build_report(in, {});
  const json r = report_json(report);
  EXPECT_EQ(r["title"], "R-1");
  EXPECT_EQ(r["kind"], "xml");
  EXPECT_TRUE(r["pairNote"].is_null());
  ASSERT_EQ(r["checks"].size(), report.verdict.checks.size());
  // The keys differ from the field names: title is written as "label" and text as "detail".
  EXPECT_EQ(r["checks"][0], json({{"id", "xml"},
                                  {"label", report.verdict.checks[0].title},
                                  {"status", "ok"},
                                  {"detail", report.verdict.checks[0].text}}));
  EXPECT_EQ(r["summary"], summary_json(report.summary));
  EXPECT_EQ(r["ruleSets"], json::array({"EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)"}));
  EXPECT_EQ(r["program"], json({{"name", "fakturo_check"}, {"core", "v1.0.4"}}));
  EXPECT_EQ(r["report"], report.text);
  // A report whose rule sets were never set gives null, not an empty array.
  EXPECT_TRUE(report_json(Report{})["ruleSets"].is_null());
}

}  // namespace
}  // namespace fakturo
