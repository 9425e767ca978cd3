#include "fakturo/report/report.hpp"

#include <algorithm>

#include "base/utf8.hpp"
#include "fakturo/checking/container_findings.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/report/text_report.hpp"

namespace fakturo {
namespace {

// The XML text shown for a file that could not be checked: its first 4 MiB as UTF-8.
constexpr std::size_t kMaxRawXmlText = 4'194'304;

// A text of at least one character, else none.
OptText non_empty(const OptText& text) { return text && !text->empty() ? text : std::nullopt; }

PartySummary party_summary(const Party& p) {
  return {non_empty(p.name),
          non_empty(p.vat_id),
          non_empty(p.contact.email),
          non_empty(p.contact.name),
          non_empty(p.address.country),
          non_empty(p.address.postcode),
          p.endpoint ? non_empty(p.endpoint->value) : std::nullopt};
}

// The name may be an attachment's name from the PDF, or a display name of any length.
ReportFile report_file(const AnalysisFile& file, FileSource source) {
  return {value_excerpt(file.name), file.path, file.size, file.sha256, source};
}

AnalysisFile analysis_file(const InputFile& f) {
  return {f.name, f.path, f.size, f.sha256, f.bytes};
}

std::string title_of(const AnalysisInput& in) {
  if (in.xml_result && in.xml_result->invoice.number)
    return value_excerpt(*in.xml_result->invoice.number);
  if (in.pdf_file) return value_excerpt(in.pdf_file->name);
  if (in.xml_file) return value_excerpt(in.xml_file->name);
  return "Dokument";
}

// The plausibility rules say with one "OK" finding that they found nothing; it goes as soon as
// anything else was found.
void drop_ok_findings(std::vector<Finding>& findings) {
  const bool other = std::any_of(findings.begin(), findings.end(),
                                 [](const Finding& f) { return f.rule != "OK"; });
  if (!other) return;
  std::erase_if(findings, [](const Finding& f) { return f.rule == "OK"; });
}

// The verdict and the findings of the run: those of the XML check, the unreadable XML's
// error, then the PDF container's.
void add_verdict_and_findings(const AnalysisInput& in, Report& r) {
  const XmlCheckResult* xml = in.xml_result;
  std::vector<Finding> findings = xml ? xml->findings : std::vector<Finding>{};
  // Marking and embedding only matter when the XML came out of this PDF.
  std::vector<Finding> container;
  if (in.pdf && (!in.xml_file || in.xml_source == FileSource::embedded))
    container = container_findings(*in.pdf, xml ? &xml->invoice.format : nullptr);
  if (in.xml_error) {
    findings.push_back(
        {Severity::error, "XML", Layer::format, std::nullopt, *in.xml_error, std::nullopt});
  }
  r.verdict = decide_verdict(r.kind, xml, in.xml_error, in.pdf, container, in.pdf_error);
  findings.insert(findings.end(), std::make_move_iterator(container.begin()),
                  std::make_move_iterator(container.end()));
  drop_ok_findings(findings);
  r.summary = summarize_findings(findings);
  r.findings = std::move(findings);
}

OptText xml_text_of(const AnalysisInput& in) {
  if (!in.xml_file) return std::nullopt;
  if (in.xml_result) return std::string(in.xml_result->text.view());
  return base::to_valid_utf8(in.xml_file->bytes.substr(0, kMaxRawXmlText));
}

}  // namespace

InvoiceSummary invoice_summary(const InvoiceModel& m) {
  InvoiceSummary s;
  s.number = non_empty(m.number);
  s.issue_date = non_empty(m.issue_date);
  s.due_date = non_empty(m.payment.due_date);
  s.type_code = non_empty(m.type_code);
  s.currency = non_empty(m.currency);
  s.buyer_reference = non_empty(m.buyer_reference);
  s.order_reference = non_empty(m.order_ref);
  s.format = m.format.label;
  s.profile = m.format.profile;
  s.seller = party_summary(m.seller);
  s.buyer = party_summary(m.buyer);
  s.net = non_empty(m.totals.tax_exclusive);
  s.tax = non_empty(m.totals.tax_total);
  s.gross = non_empty(m.totals.tax_inclusive);
  s.payable = non_empty(m.totals.payable);
  s.line_count = m.lines.size();
  return s;
}

// The texts of the PDF's dictionaries and metadata are cut as the other texts of the report;
// only the invoice data keeps its values whole.
PdfInfo pdf_info(const PdfAnalysis& pdf) {
  PdfInfo info{pdf.pdf_version,
               pdf.pages,
               pdf.encrypted,
               pdf.has_javascript,
               optional_value_excerpt(pdf.title),
               optional_value_excerpt(pdf.producer),
               optional_value_excerpt(pdf.creator),
               optional_value_excerpt(pdf.pdfa_part),
               optional_value_excerpt(pdf.pdfa_conformance),
               optional_value_excerpt(pdf.fx_document_type),
               optional_value_excerpt(pdf.fx_document_file_name),
               optional_value_excerpt(pdf.fx_version),
               optional_value_excerpt(pdf.fx_conformance_level),
               optional_value_excerpt(pdf.fx_namespace),
               pdf.invoice_attachment,
               {},
               pdf.pdfa_checks};
  info.attachments.reserve(pdf.attachments.size());
  for (const EmbeddedFile& f : pdf.attachments) {
    info.attachments.push_back(
        {f.name ? value_excerpt(*f.name) : std::string(), optional_value_excerpt(f.description),
         optional_value_excerpt(f.mime), optional_value_excerpt(f.af_relationship), f.not_extracted,
         f.size, f.sha256, f.in_af, f.is_invoice_xml});
  }
  return info;
}

Report build_report(const AnalysisInput& in, const ReportOptions& options) {
  const XmlCheckResult* xml = in.xml_result;
  Report r;
  r.title = title_of(in);
  r.kind = input_kind(in);
  if (in.pdf_file) r.files.push_back(report_file(*in.pdf_file, FileSource::file));
  if (in.xml_file) r.files.push_back(report_file(*in.xml_file, in.xml_source));
  r.pair_note = in.pair_note;
  add_verdict_and_findings(in, r);
  if (xml) {
    r.rule_sets = xml->official.rule_sets;
    r.invoice = invoice_summary(xml->invoice);
  }
  if (in.pdf_file) {
    r.pdf.emplace();
    if (in.pdf) r.pdf->info = pdf_info(*in.pdf);
    r.pdf->error = in.pdf_error;
  }
  // Compared when there are page texts, a PDF (analysed or not) and an XML check result.
  if (options.page_texts && in.pdf_file && xml) {
    CompareResult result = compare_with_page_texts(xml->invoice, *options.page_texts);
    CompareView view = build_compare_view(result);
    r.compare = Comparison{std::move(result), std::move(view)};
  }
  if (options.want_xml_text) r.xml_text = xml_text_of(in);
  r.text = render_text_report(r);
  return r;
}

Report build_report(const CheckSession& s, const ReportOptions& options) {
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
  return build_report(in, options);
}

}  // namespace fakturo
