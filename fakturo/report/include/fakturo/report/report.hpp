// The report of one run: what it found, built once from the finished check and written twice,
// as the printed JSON (report_json.hpp) and as the German text report (text_report.hpp).
//
//   ReportOptions options;
//   options.want_xml_text = true;            // --xml
//   options.page_texts = pages;              // --pages, when given
//   Report report = build_report(session, options);
//   report.verdict.code;                     // VerdictCode::passed, ...
//   print_json(report_json(report));         // report.text is the German text report
//
// The report holds copies of what it shows and no more: the invoice summary instead of the
// model, the PDF analysis without its XMP packet and attachment contents, the XML text only
// when asked for. Only the invoice summary (and the XML text) keeps input values whole; the
// file names, the texts of the PDF and everything the report quotes in a text are cut as
// value_excerpt (fakturo/model/value_excerpt.hpp) cuts them. Building it only reads its input
// and cannot fail on it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fakturo/checking/check_session.hpp"
#include "fakturo/compare/compare.hpp"
#include "fakturo/model/finding.hpp"
#include "fakturo/model/invoice_format.hpp"
#include "fakturo/report/analysis.hpp"
#include "fakturo/report/compare_output.hpp"
#include "fakturo/report/verdict.hpp"

namespace fakturo {

// One input file.
struct ReportFile {
  std::string name;
  std::optional<std::string> path;  // none for an XML taken from a PDF and with a display name
  std::uint64_t size = 0;
  std::string sha256;
  FileSource source = FileSource::file;  // a PDF is always a file
};

// A party of the invoice summary; each text is absent when empty.
struct PartySummary {
  OptText name, vat_id, email, contact_name, country, postcode, endpoint;
};

// The main data of the invoice; each optional text is absent when empty.
struct InvoiceSummary {
  OptText number, issue_date, due_date, type_code, currency, buyer_reference, order_reference;
  std::string format;              // the format's label
  std::optional<Profile> profile;  // as recognised
  PartySummary seller, buyer;
  OptText net, tax, gross, payable;  // BT-109, BT-110, BT-112, BT-115
  std::uint64_t line_count = 0;      // lines of the top level
};

// An embedded file of the PDF, without its content.
struct AttachmentInfo {
  std::string name;
  OptText description, mime, af_relationship, not_extracted;
  std::uint64_t size = 0;
  std::string sha256;
  bool in_af = false;
  bool is_invoice_xml = false;
};

// The analysis of the PDF, without its XMP packet.
struct PdfInfo {
  std::string pdf_version;
  std::uint64_t pages = 0;
  bool encrypted = false;
  bool has_javascript = false;
  OptText title, producer, creator;
  OptText pdfa_part, pdfa_conformance;
  OptText fx_document_type, fx_document_file_name, fx_version, fx_conformance_level, fx_namespace;
  std::optional<std::size_t> invoice_attachment;
  std::vector<AttachmentInfo> attachments;
  std::vector<PdfaCheck> pdfa_checks;
};

// The PDF of the run: its analysis, or why it could not be read.
struct ReportPdf {
  std::optional<PdfInfo> info;
  OptText error;
};

// The comparison with the page texts and its German summary.
struct Comparison {
  CompareResult result;
  CompareView view;
};

struct Report {
  std::string title;  // the invoice number, else the PDF's name, the XML's name or "Dokument"
  InputKind kind = InputKind::empty;
  std::vector<ReportFile> files;  // the PDF first
  OptText pair_note;
  Verdict verdict;       // the result and the check rows
  CheckSummary summary;  // of `findings`
  std::vector<Finding> findings;
  std::optional<std::vector<std::string>> rule_sets;  // none without an XML check result
  std::optional<InvoiceSummary> invoice;              // none without an XML check result
  std::optional<ReportPdf> pdf;                       // none without a PDF
  std::optional<Comparison> compare;  // with page texts, a PDF and an XML check result
  std::optional<OptText> xml_text;    // only when asked for; the inner none: no XML
  std::string text;                   // the German text report of all of the above
};

struct ReportOptions {
  bool want_xml_text = false;
  // The page texts to compare the invoice with, when given.
  std::optional<std::span<const std::string>> page_texts;
};

// The report of the run.
Report build_report(const AnalysisInput& in, const ReportOptions& options);

// The report of a finished run; reads the session only.
Report build_report(const CheckSession& session, const ReportOptions& options);

// The invoice summary of a model.
InvoiceSummary invoice_summary(const InvoiceModel& model);

// The analysis of a PDF as the report shows it.
PdfInfo pdf_info(const PdfAnalysis& pdf);

}  // namespace fakturo
