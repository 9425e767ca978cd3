#include "fakturo/report/analysis.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "fakturo/model/invoice_json.hpp"
#include "fakturo/official/official.hpp"
#include "fakturo/report/report_json.hpp"
#include "fakturo/report/report_words.hpp"
#include "fakturo/report/verdict.hpp"

namespace fakturo {
namespace {

using nlohmann::json;

// The XML text shown for a file that could not be checked: its first 4 MiB as UTF-8.
constexpr std::size_t kMaxRawXmlText = 4'194'304;

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

json file_object(const AnalysisFile& file) {
  return {{"name", file.name},
          {"path", text_or_null(file.path)},
          {"size", file.size},
          {"sha256", file.sha256}};
}

json xml_file_object(const AnalysisInput& in) {
  json j = file_object(*in.xml_file);
  j["source"] = json_word(in.xml_source);
  j["text"] = in.xml_result ? in.xml_result->text
                            : base::to_valid_utf8(in.xml_file->bytes.substr(0, kMaxRawXmlText));
  return j;
}

json findings_json(const std::vector<Finding>& findings) {
  json out = json::array();
  for (const Finding& f : findings) out.push_back(finding_json(f));
  return out;
}

// The plausibility rules say with one "OK" finding that they found nothing; it goes as soon as
// anything else was found.
void drop_ok_findings(std::vector<Finding>& findings) {
  const bool other = std::any_of(findings.begin(), findings.end(),
                                 [](const Finding& f) { return f.rule != "OK"; });
  if (!other) return;
  std::erase_if(findings, [](const Finding& f) { return f.rule == "OK"; });
}

AnalysisFile analysis_file(const InputFile& f) {
  return {f.name, f.path, f.size, f.sha256, f.bytes};
}

std::string title_of(const AnalysisInput& in) {
  if (in.xml_result && in.xml_result->invoice.number) return *in.xml_result->invoice.number;
  if (in.pdf_file) return in.pdf_file->name;
  if (in.xml_file) return in.xml_file->name;
  return "Dokument";
}

}  // namespace

InputKind input_kind(const AnalysisInput& in) {
  if (!in.pdf_file) return in.xml_file ? InputKind::xml : InputKind::empty;
  if (!in.xml_file) return InputKind::pdf;
  return in.xml_source == FileSource::embedded ? InputKind::zugferd : InputKind::pair;
}

json pdf_analysis_json(const PdfAnalysis& pdf) {
  json attachments = json::array();
  for (const EmbeddedFile& f : pdf.attachments) {
    attachments.push_back({{"name", f.name.value_or("")},
                           {"description", text_or_null(f.description)},
                           {"mime", text_or_null(f.mime)},
                           {"size", f.size},
                           {"sha256", f.sha256},
                           {"afRelationship", text_or_null(f.af_relationship)},
                           {"inAf", f.in_af},
                           {"isInvoiceXml", f.is_invoice_xml},
                           {"notExtracted", text_or_null(f.not_extracted)}});
  }
  json checks = json::array();
  for (const PdfaCheck& c : pdf.pdfa_checks) {
    checks.push_back({{"id", c.id},
                      {"clause", c.clause},
                      {"label", c.label},
                      {"status", json_word(c.status)},
                      {"detail", c.detail}});
  }
  // The XMP packet is part of the record but never of the report.
  return {
      {"pdfVersion", pdf.pdf_version},
      {"pages", pdf.pages},
      {"encrypted", pdf.encrypted},
      {"hasJavascript", pdf.has_javascript},
      {"title", text_or_null(pdf.title)},
      {"producer", text_or_null(pdf.producer)},
      {"creator", text_or_null(pdf.creator)},
      {"pdfaPart", text_or_null(pdf.pdfa_part)},
      {"pdfaConformance", text_or_null(pdf.pdfa_conformance)},
      {"fxDocumentType", text_or_null(pdf.fx_document_type)},
      {"fxDocumentFileName", text_or_null(pdf.fx_document_file_name)},
      {"fxVersion", text_or_null(pdf.fx_version)},
      {"fxConformanceLevel", text_or_null(pdf.fx_conformance_level)},
      {"fxNamespace", text_or_null(pdf.fx_namespace)},
      {"invoiceAttachment", pdf.invoice_attachment ? json(*pdf.invoice_attachment) : json(nullptr)},
      {"attachments", std::move(attachments)},
      {"pdfaChecks", std::move(checks)}};
}

json build_analysis(const AnalysisInput& in) {
  const XmlCheckResult* xml = in.xml_result;
  std::vector<Finding> findings = xml ? xml->findings : std::vector<Finding>{};

  // Marking and embedding only matter when the XML came out of this PDF.
  std::vector<Finding> container;
  if (in.pdf && (!in.xml_file || in.xml_source == FileSource::embedded))
    container = container_findings(*in.pdf, xml ? &xml->invoice.format : nullptr);

  if (in.xml_error)
    findings.push_back(
        {Severity::error, "XML", Layer::format, std::nullopt, *in.xml_error, std::nullopt});

  const InputKind kind = input_kind(in);
  const ConformanceSummary conformance =
      summarize_conformance(kind, xml, in.xml_error, in.pdf, container);

  findings.insert(findings.end(), container.begin(), container.end());
  drop_ok_findings(findings);

  json pdf = nullptr;
  if (in.pdf_file) {
    pdf = file_object(*in.pdf_file);
    pdf["info"] = in.pdf ? pdf_analysis_json(*in.pdf) : json(nullptr);
    pdf["error"] = text_or_null(in.pdf_error);
  }

  return {{"title", title_of(in)},
          {"kind", json_word(kind)},
          {"pdf", std::move(pdf)},
          {"xml", in.xml_file ? xml_file_object(in) : json(nullptr)},
          {"invoice", xml ? invoice_json(xml->invoice) : json(nullptr)},
          {"findings", findings_json(findings)},
          {"summary", summary_json(summarize_findings(findings))},
          {"conformance", conformance_json(conformance)},
          {"official", xml ? official_json(xml->official) : json(nullptr)},
          {"xmlError", text_or_null(in.xml_error)},
          {"pairNote", text_or_null(in.pair_note)}};
}

json build_analysis(const CheckSession& s) {
  std::optional<AnalysisFile> pdf_file;
  std::optional<AnalysisFile> xml_file;
  AnalysisInput in;
  if (s.pdf_file) in.pdf_file = &pdf_file.emplace(analysis_file(*s.pdf_file));
  in.pdf = std::get_if<PdfAnalysis>(&s.pdf);
  in.pdf_error = s.pdf_error;
  if (s.xml_file) in.xml_file = &xml_file.emplace(analysis_file(*s.xml_file));
  in.xml_source = s.xml_source;
  in.xml_result = s.xml_result ? &*s.xml_result : nullptr;
  in.xml_error = s.xml_error;
  in.pair_note = s.pair_note;
  return build_analysis(in);
}

}  // namespace fakturo
