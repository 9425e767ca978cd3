// What the report says a run found, from hand-built run states: kind, title, files, the
// merged findings with their summary, the verdict and the PDF details.
#include "fakturo/report/analysis.hpp"

#include <gtest/gtest.h>

#include "fakturo/report/report.hpp"
#include "fakturo/report/report_json.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// Fills the finding by position: the first empty value is the business term (bt), the second the
// hint. A change in the order of the fields has to be followed here.
Finding finding(Severity severity, const char* rule, Layer layer, const char* message) {
  return {severity, rule, layer, std::nullopt, message, std::nullopt};
}

// The clean baseline for the tests: readable CII invoice, official rules applied, no findings.
// Each test adds just the findings it is about, so a deviation in the report comes from that
// addition.
XmlCheckResult readable_invoice() {
  XmlCheckResult r;
  r.invoice.number = "R-2024-17";
  r.invoice.format.syntax = Syntax::cii;
  r.invoice.format.document = DocumentKind::invoice;
  r.invoice.format.standard = Standard::zugferd_facturx;
  r.invoice.format.profile = Profile::en16931_comfort;
  r.invoice.format.einvoice_capable = true;
  r.text = XmlText::holding("<rsm:CrossIndustryInvoice/>");
  // Applied with a count above zero marks the rules as really evaluated. The schema name set below
  // reappears in the text of the schema row.
  r.official.applied = true;
  r.official.evaluated = 10;
  r.official.xsd = "UN/CEFACT CII D16B";
  return r;
}

// Readable but without attachments. The XMP packet is set on purpose, so that the tests can show
// it does not reach the JSON.
PdfAnalysis pdf_without_invoice() {
  PdfAnalysis p;
  p.pdf_version = "1.7";
  p.pages = 2;
  p.xmp = "<x:xmpmeta/>";
  return p;
}

// The relationship, the entry in the AF list and the invoice flag are set as for a regular hybrid
// file. What stands out is the attachment name "rechnung.xml", which leads to the finding AF-04
// and a failed embedding row.
PdfAnalysis hybrid_with_unusual_name() {
  PdfAnalysis p = pdf_without_invoice();
  p.pdfa_part = "3";
  p.fx_namespace = "urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#";
  EmbeddedFile xml;
  xml.name = "rechnung.xml";
  xml.af_relationship = "Data";
  xml.in_af = true;
  xml.size = 27;
  xml.sha256 = std::string(64, 'b');
  xml.is_invoice_xml = true;
  p.attachments = {xml};
  // An index into attachments, here the one entry added above.
  p.invoice_attachment = 0;
  return p;
}

// The inputs hold pointers to these files, so they live at namespace scope and outlast every
// report built from them. Repeated letters stand in for hashes: 64 characters is the length of a
// SHA-256 in hex, and the differing letters tell the files apart.
const AnalysisFile kPdfFile{"rechnung.pdf", "in/rechnung.pdf", 1000, std::string(64, 'a'), "%PDF-"};
const AnalysisFile kXmlFile{"rechnung.xml", "in/rechnung.xml", 27, std::string(64, 'c'),
                            "<rsm:CrossIndustryInvoice/>"};
// Has no path, since it comes out of the PDF and not from disk. Its hash repeats the one of the
// attachment in hybrid_with_unusual_name.
const AnalysisFile kEmbeddedXml{"rechnung.xml", std::nullopt, 27, std::string(64, 'b'),
                                "<rsm:CrossIndustryInvoice/>"};

// Keeps the order of the findings, which lets a test check the order of merging and not just the
// content.
std::vector<std::string> rules_of(const std::vector<Finding>& findings) {
  std::vector<std::string> out;
  for (const Finding& f : findings) out.push_back(f.rule);
  return out;
}

Report report_of(const AnalysisInput& in) { return build_report(in, ReportOptions{}); }

// Asks for the XML text as well. Without this option the report is built with the defaults, as
// report_of does.
Report report_with_xml_text(const AnalysisInput& in) {
  ReportOptions options;
  options.want_xml_text = true;
  return build_report(in, options);
}

TEST(Analysis, XmlOnlyReadable) {
  XmlCheckResult result = readable_invoice();
  result.findings = {finding(Severity::warning, "LINE-CALC", Layer::plausibility, "Abweichung")};
  AnalysisInput in;
  // The input keeps the address, not a copy, so file and result must stay alive until the report
  // is built.
  in.xml_file = &kXmlFile;
  in.xml_result = &result;
  const Report a = report_with_xml_text(in);
  EXPECT_EQ(a.kind, InputKind::xml);
  EXPECT_EQ(a.title, "R-2024-17");
  EXPECT_FALSE(a.pdf.has_value());
  // json::array keeps the outer level an array. The inner pairs of key and value become one
  // object, so exactly one file is expected.
  EXPECT_EQ(report_json(a)["files"], json::array({{{"name", "rechnung.xml"},
                                                   {"path", "in/rechnung.xml"},
                                                   {"size", 27},
                                                   {"sha256", std::string(64, 'c')},
                                                   {"source", "file"}}}));
  // xml_text is an optional inside an optional: the outer level says whether the text was asked
  // for, the inner one whether there is any.
  EXPECT_EQ(a.xml_text, OptText("<rsm:CrossIndustryInvoice/>"));
  EXPECT_EQ(rules_of(a.findings), std::vector<std::string>{"LINE-CALC"});
  EXPECT_EQ(a.summary.warnings, 1u);
  // An empty list, not an absent one: the rules ran but named no set. For unreadable XML the value
  // is absent altogether.
  EXPECT_EQ(a.rule_sets, std::vector<std::string>{});
  // ASSERT stops the test here if the number of rows differs, since the next line reads index 2.
  ASSERT_EQ(a.verdict.checks.size(), 4u);
  EXPECT_EQ(a.verdict.checks[2].text, "Aufbau entspricht dem Schema UN/CEFACT CII D16B");
  ASSERT_TRUE(a.invoice.has_value());
  EXPECT_EQ(a.invoice->number, "R-2024-17");
  EXPECT_FALSE(a.pair_note.has_value());
  EXPECT_FALSE(a.compare.has_value());
  // Every key of the report, "xmlText" included as it was asked for.
  EXPECT_EQ(report_json(a).size(), 16u);
}

// Unreadable XML: no invoice, no rule sets, one "XML"/"Format" error, the raw bytes as text and
// the file's display name as title.
TEST(Analysis, XmlOnlyUnreadable) {
  // The byte 0xFF cannot occur in UTF-8, and the end tag does not match the start tag. The sample
  // thus covers the repair of the text as well as the parse error.
  const std::string bytes = "<a>\xFF</b>";
  const AnalysisFile file{"kaputt.xml", "kaputt.xml", bytes.size(), std::string(64, 'd'), bytes};
  AnalysisInput in;
  in.xml_file = &file;
  // An error takes the place of xml_result, which stays unset.
  in.xml_error = "XML ist nicht wohlgeformt: mismatched tag";
  const Report a = report_with_xml_text(in);
  EXPECT_EQ(a.kind, InputKind::xml);
  EXPECT_EQ(a.title, "kaputt.xml");
  EXPECT_FALSE(a.invoice.has_value());
  EXPECT_FALSE(a.rule_sets.has_value());
  // The one bad byte becomes U+FFFD, three bytes in UTF-8; the rest of the text is kept as it was.
  EXPECT_EQ(a.xml_text, OptText("<a>\xEF\xBF\xBD</b>"));
  EXPECT_EQ(report_json(a)["findings"],
            json::parse(R"([{"layer":"Format","message":)"
                        R"("XML ist nicht wohlgeformt: mismatched tag",)"
                        R"("rule":"XML","severity":"error"}])"));
  EXPECT_EQ(a.verdict.code, VerdictCode::xml_unreadable);
}

// The fallback text is cut after 4 MiB of bytes; a character cut in half becomes U+FFFD.
TEST(Analysis, RawXmlTextIsCutAtFourMebibytes) {
  // 4 MiB are 4,194,304 bytes. This filler leaves room for one more, so the cut falls between the
  // two bytes of the following character.
  std::string bytes(4'194'303, 'x');
  bytes += "\xC3\xA4tail";  // "ä" straddles the limit
  const AnalysisFile file{"gross.xml", std::nullopt, bytes.size(), std::string(64, 'e'), bytes};
  AnalysisInput in;
  in.xml_file = &file;
  in.xml_error = "Die Datei ist kein gültiges UTF-8.";
  // The two stars open both levels of the optional. The text is copied because the report is a
  // temporary that ends with this statement.
  const std::string text = **report_with_xml_text(in).xml_text;
  // The limit counts bytes read, not bytes written: the leftover 0xC3 grows to three bytes, so the
  // result is two bytes longer than 4 MiB.
  EXPECT_EQ(text.size(), 4'194'303u + 3u);
  EXPECT_EQ(text.substr(4'194'303), "\xEF\xBF\xBD");
}

TEST(Analysis, PdfWithoutInvoiceXml) {
  const PdfAnalysis pdf = pdf_without_invoice();
  AnalysisInput in;
  in.pdf_file = &kPdfFile;
  in.pdf = &pdf;
  const Report a = report_with_xml_text(in);
  EXPECT_EQ(a.kind, InputKind::pdf);
  EXPECT_EQ(a.title, "rechnung.pdf");
  ASSERT_EQ(a.findings.size(), 1u);
  EXPECT_EQ(a.findings[0].rule, "HYB-01");
  EXPECT_TRUE(a.findings[0].hint.has_value());
  EXPECT_FALSE(a.findings[0].bt.has_value());
  EXPECT_EQ(a.verdict.code, VerdictCode::no_einvoice);
  // The text was asked for, but there is no XML: the outer optional is set, the inner one empty.
  EXPECT_EQ(a.xml_text, std::optional<OptText>(OptText()));
  // The XMP packet is never part of the info object.
  const json pdf_json = report_json(a)["pdf"];
  EXPECT_FALSE(pdf_json["info"].contains("xmp"));
  EXPECT_EQ(pdf_json["info"]["pdfVersion"], "1.7");
  EXPECT_TRUE(pdf_json["error"].is_null());
}

// Counterpart to the readable PDF without XML: the verdict code is the same, but HYB-01 is not
// raised, as nothing is known about the content of a file that could not be read.
TEST(Analysis, UnreadablePdfHasNoContainerFindings) {
  AnalysisInput in;
  in.pdf_file = &kPdfFile;
  in.pdf_error = "PDF kann nicht gelesen werden: kaputt";
  const Report a = report_of(in);
  EXPECT_EQ(a.kind, InputKind::pdf);
  ASSERT_TRUE(a.pdf.has_value());
  EXPECT_FALSE(a.pdf->info.has_value());
  EXPECT_EQ(a.pdf->error, "PDF kann nicht gelesen werden: kaputt");
  EXPECT_TRUE(a.findings.empty());
  EXPECT_EQ(a.verdict.code, VerdictCode::no_einvoice);
}

// A separate XML beside a hybrid PDF: kind "pair", no container findings, no container rows.
TEST(Analysis, PairGetsNoContainerFindings) {
  // The same PDF yields AF-04 when its embedded XML is the one checked. Here the separate file is
  // checked, so the odd attachment name must not show up.
  const PdfAnalysis pdf = hybrid_with_unusual_name();
  const XmlCheckResult result = readable_invoice();
  AnalysisInput in;
  in.pdf_file = &kPdfFile;
  in.pdf = &pdf;
  in.xml_file = &kXmlFile;
  in.xml_result = &result;
  in.pair_note =
      "PDF und XML aufgrund des Dateinamens zusammen angezeigt; "
      "Zusammengehörigkeit nicht bestätigt";
  const Report a = report_of(in);
  EXPECT_EQ(a.kind, InputKind::pair);
  EXPECT_TRUE(a.findings.empty());
  EXPECT_EQ(a.verdict.checks.size(), 4u);
  EXPECT_EQ(a.pair_note, *in.pair_note);
}

// The embedded XML: container findings follow the XML findings, and the verdict reads them.
TEST(Analysis, ZugferdMergesContainerFindingsAfterXmlFindings) {
  const PdfAnalysis pdf = hybrid_with_unusual_name();
  XmlCheckResult result = readable_invoice();
  result.findings = {finding(Severity::warning, "BR-DE-1", Layer::plausibility, "x")};
  AnalysisInput in;
  in.pdf_file = &kPdfFile;
  in.pdf = &pdf;
  // The embedded file together with the source set below makes this kind "zugferd"; with kXmlFile
  // and the default source the same PDF gives "pair".
  in.xml_file = &kEmbeddedXml;
  in.xml_source = FileSource::embedded;
  in.xml_result = &result;
  const Report a = report_of(in);
  EXPECT_EQ(a.kind, InputKind::zugferd);
  EXPECT_EQ(rules_of(a.findings), (std::vector<std::string>{"BR-DE-1", "AF-04"}));
  // BR-DE-1 is a warning, so the one info counted here is AF-04. The summary therefore covers the
  // merged list.
  EXPECT_EQ(a.summary.infos, 1u);
  // The PDF comes first and the XML second, which the index 1 below relies on.
  ASSERT_EQ(a.files.size(), 2u);
  EXPECT_EQ(a.files[1].source, FileSource::embedded);
  EXPECT_FALSE(a.files[1].path.has_value());
  const std::vector<CheckRow>& rows = a.verdict.checks;
  // The four XML rows plus three for the container. The last one fails although its finding AF-04
  // is just an info: row status and severity are separate.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[6].key, CheckId::embed);
  EXPECT_EQ(rows[6].status, CheckStatus::fail);
}

// The "OK" finding states that all rules are met, which would contradict any other finding beside
// it.
TEST(Analysis, OkFindingStaysOnlyAlone) {
  XmlCheckResult alone = readable_invoice();
  alone.findings = {
      finding(Severity::info, "OK", Layer::format, "Alle geprüften Regeln sind erfüllt.")};
  AnalysisInput in;
  in.xml_file = &kXmlFile;
  in.xml_result = &alone;
  EXPECT_EQ(rules_of(report_of(in).findings), std::vector<std::string>{"OK"});

  // Now there is one "OK" before and one after the error. Both have to go, so dropping just the
  // first or the last entry would not pass.
  XmlCheckResult with_other = alone;
  with_other.findings.push_back(finding(Severity::error, "XSD", Layer::schema, "x"));
  with_other.findings.push_back(finding(Severity::info, "OK", Layer::format, "doppelt"));
  in.xml_result = &with_other;
  EXPECT_EQ(rules_of(report_of(in).findings), std::vector<std::string>{"XSD"});
}

// No input at all must still give a complete report: a fallback title and an empty array of
// findings instead of null. The summary is ok because it counts no errors, while the verdict says
// that there is no invoice.
TEST(Analysis, EmptyRun) {
  const Report a = report_of(AnalysisInput{});
  EXPECT_EQ(a.kind, InputKind::empty);
  EXPECT_EQ(a.title, "Dokument");
  EXPECT_TRUE(a.findings.empty());
  EXPECT_EQ(report_json(a)["findings"], json::array());
  EXPECT_EQ(a.summary.status, SummaryStatus::ok);
  EXPECT_EQ(a.verdict.code, VerdictCode::no_einvoice);
}

TEST(Analysis, PdfInfoWritesEveryField) {
  PdfAnalysis pdf = hybrid_with_unusual_name();
  pdf.title = "Rechnung";
  pdf.pdfa_checks = {{"struct", "6.1", "Dateistruktur", CheckStatus::ok, "keine Probleme"}};
  // Compares the text byte for byte. nlohmann's default object sorts its keys, so the expected
  // order is alphabetical and not that of the fields. Unset optionals appear as null, and "xmp" is
  // absent although the fixture sets it.
  EXPECT_EQ(pdf_info_json(pdf_info(pdf)).dump(),
            R"({"attachments":[{"afRelationship":"Data","description":null,"inAf":true,)"
            R"("isInvoiceXml":true,"mime":null,"name":"rechnung.xml","notExtracted":null,)"
            R"("sha256":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",)"
            R"("size":27}],"creator":null,"encrypted":false,"fxConformanceLevel":null,)"
            R"("fxDocumentFileName":null,"fxDocumentType":null,)"
            R"("fxNamespace":"urn:factur-x:pdfa:CrossIndustryDocument:invoice:1p0#",)"
            R"("fxVersion":null,"hasJavascript":false,"invoiceAttachment":0,"pages":2,)"
            R"("pdfVersion":"1.7","pdfaChecks":[{"clause":"6.1","detail":"keine Probleme",)"
            R"("id":"struct","label":"Dateistruktur","status":"ok"}],"pdfaConformance":null,)"
            R"("pdfaPart":"3","producer":null,"title":"Rechnung"})");
}

}  // namespace
}  // namespace fakturo
