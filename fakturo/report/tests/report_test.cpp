// The report object, built from hand-written analysis objects.
#include "fakturo/report/report.hpp"

#include <gtest/gtest.h>

namespace fakturo {
namespace {

using nlohmann::json;

json analysis_with_code(const char* code) {
  return {{"conformance", {{"code", code}, {"status", "x"}, {"title", "T"}, {"text", "X"}}}};
}

struct FlagCase {
  const char* code;
  bool xml_check_passed;
  bool file_check_passed;
  bool en16931_data;
};

class ResultFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(ResultFlags, FollowTheCode) {
  const FlagCase& c = GetParam();
  const json result = build_report(analysis_with_code(c.code), false)["result"];
  EXPECT_EQ(result["code"], c.code);
  EXPECT_EQ(result["xmlCheckPassed"], c.xml_check_passed);
  EXPECT_EQ(result["fileCheckPassed"], c.file_check_passed);
  EXPECT_EQ(result["en16931Data"], c.en16931_data);
}

INSTANTIATE_TEST_SUITE_P(Codes, ResultFlags,
                         testing::Values(FlagCase{"passed", true, true, true},
                                         FlagCase{"passed_pdf_defect", true, false, true},
                                         FlagCase{"passed_container_defect", true, false, true},
                                         FlagCase{"failed", false, false, true},
                                         FlagCase{"incomplete", false, false, true},
                                         FlagCase{"profile_not_checked", false, false, false},
                                         FlagCase{"no_einvoice", false, false, false},
                                         FlagCase{"xml_unreadable", false, false, false},
                                         FlagCase{"Passed", false, false, false}),
                         [](const auto& info) {
                           std::string name = info.param.code;
                           return name == "Passed" ? std::string("case_sensitive") : name;
                         });

TEST(Report, WithoutConformanceTheResultIsEmpty) {
  const json result = build_report(json::object(), false)["result"];
  EXPECT_EQ(result["code"], "");
  EXPECT_FALSE(result["xmlCheckPassed"]);
  EXPECT_FALSE(result["fileCheckPassed"]);
  EXPECT_FALSE(result["en16931Data"]);
  EXPECT_TRUE(result["status"].is_null());
  EXPECT_TRUE(result["title"].is_null());
  EXPECT_TRUE(result["text"].is_null());
  EXPECT_EQ(result["scope"],
            "Maßgeblich sind nur die hier als ausgeführt aufgeführten Prüfungen und Regelstände. "
            "Das Ergebnis bestätigt weder die inhaltliche Richtigkeit der Rechnung noch die "
            "Erbringung der Leistung oder die Berechtigung zum Vorsteuerabzug. Keine Steuer- oder "
            "Rechtsberatung.");
}

// A hybrid PDF alone: the PDF item says "file", the embedded XML item "embedded", path null.
TEST(Report, FileItemsOfAHybridPdf) {
  const json analysis = {
      {"pdf",
       {{"name", "r.pdf"}, {"path", "r.pdf"}, {"size", 9}, {"sha256", "aa"}, {"info", nullptr}}},
      {"xml",
       {{"name", "factur-x.xml"},
        {"path", nullptr},
        {"size", 3},
        {"sha256", "bb"},
        {"source", "embedded"},
        {"text", "<a/>"}}}};
  EXPECT_EQ(
      build_report(analysis, false)["files"],
      json::parse(R"([{"name":"r.pdf","path":"r.pdf","sha256":"aa","size":9,"source":"file"},)"
                  R"({"name":"factur-x.xml","path":null,"sha256":"bb","size":3,)"
                  R"("source":"embedded"}])"));
}

TEST(Report, XmlTextOnlyWhenAskedFor) {
  const json without_xml = {{"pdf", {{"name", "r.pdf"}}}, {"xml", nullptr}};
  EXPECT_FALSE(build_report(without_xml, false).contains("xmlText"));
  EXPECT_TRUE(build_report(without_xml, true)["xmlText"].is_null());
  const json with_xml = {{"xml", {{"text", "<Invoice/>"}}}};
  EXPECT_EQ(build_report(with_xml, true)["xmlText"], "<Invoice/>");
}

TEST(Report, FindingsGainLabelsOfBusinessTerms) {
  const json analysis = {
      {"findings", json::parse(R"([{"rule":"BR-01","bt":"BT-1"},{"rule":"BR-x","bt":"BG-4"},)"
                               R"({"rule":"R"},{"rule":"Q","bt":"BT-137"},"odd"])")}};
  EXPECT_EQ(build_report(analysis, false)["findings"],
            json::parse(R"([{"bt":"BT-1","btLabel":"Rechnungsnummer","rule":"BR-01"},)"
                        R"({"bt":"BG-4","rule":"BR-x"},{"rule":"R"},{"bt":"BT-137","rule":"Q"},)"
                        R"("odd"])"));
}

TEST(Report, InvoiceSummary) {
  const json invoice = json::parse(R"j({
    "number": "R-1", "issueDate": "2024-05-01", "typeCode": "380", "currency": "EUR",
    "buyerReference": "", "orderRef": null,
    "payment": {"dueDate": "2024-05-31"},
    "format": {"label": "XRechnung 3.0 · UBL", "profile": "XRechnung (CIUS)"},
    "seller": {"name": "Verkäufer GmbH", "vatId": "", "contact": {"email": "a@b.de", "name": null},
               "address": {"country": "DE", "postcode": "10115"},
               "endpoint": {"value": "a@b.de", "scheme": "EM"}},
    "totals": {"taxExclusive": "100.00", "taxTotal": "19.00", "taxInclusive": "119.00",
               "payable": 119},
    "lines": [{"subLines": [{}, {}]}, {"subLines": [{}]}]
  })j");
  EXPECT_EQ(build_report({{"invoice", invoice}}, false)["invoice"], json::parse(R"j({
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

TEST(Report, NoInvoiceWithoutModel) {
  EXPECT_TRUE(build_report({{"invoice", nullptr}}, false)["invoice"].is_null());
  EXPECT_TRUE(build_report(json::object(), false)["invoice"].is_null());
  EXPECT_EQ(build_report({{"invoice", {{"lines", "x"}}}}, false)["invoice"]["lineCount"], 0);
}

TEST(Report, CopiesTheRest) {
  const json analysis = {
      {"title", "R-1"},
      {"kind", "xml"},
      {"pairNote", nullptr},
      {"conformance", {{"checks", json::array({{{"id", "xml"}}})}}},
      {"summary", {{"errors", 0}}},
      {"official",
       {{"ruleSets", json::array({"EN 16931 Validation Artefacts 1.3.15 (CEN/TC 434)"})}}}};
  const json r = build_report(analysis, false);
  EXPECT_EQ(r["title"], "R-1");
  EXPECT_EQ(r["kind"], "xml");
  EXPECT_TRUE(r["pairNote"].is_null());
  EXPECT_EQ(r["checks"], analysis["conformance"]["checks"]);
  EXPECT_EQ(r["summary"], analysis["summary"]);
  EXPECT_EQ(r["ruleSets"], analysis["official"]["ruleSets"]);
  EXPECT_TRUE(build_report({{"official", nullptr}}, false)["ruleSets"].is_null());
}

}  // namespace
}  // namespace fakturo
