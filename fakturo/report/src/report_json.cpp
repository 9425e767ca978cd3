#include "fakturo/report/report_json.hpp"

#include "fakturo/model/bt_labels.hpp"
#include "fakturo/model/versions.hpp"
#include "fakturo/report/report_words.hpp"
#include "report_texts.hpp"

namespace fakturo {
namespace {

using nlohmann::json;
namespace T = report_texts;

json text_or_null(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

template <class Value, class Write>
json or_null(const std::optional<Value>& value, Write write) {
  return value ? write(*value) : json(nullptr);
}

json file_json(const ReportFile& f) {
  return {{"name", f.name},
          {"path", text_or_null(f.path)},
          {"size", f.size},
          {"sha256", f.sha256},
          {"source", json_word(f.source)}};
}

json result_json(const Verdict& v) {
  return {{"code", json_word(v.code)},
          {"status", json_word(v.status)},
          {"title", v.title},
          {"text", v.text},
          {"xmlCheckPassed", xml_check_passed(v.code)},
          {"fileCheckPassed", file_check_passed(v.code)},
          {"en16931Data", has_en16931_data(v.code)},
          {"scope", SCOPE_DISCLAIMER}};
}

json check_json(const CheckRow& row) {
  return {{"id", json_word(row.key)},
          {"label", row.title},
          {"status", json_word(row.status)},
          {"detail", row.text}};
}

// The finding with the German label of its business term, when the term has one.
json labelled_finding_json(const Finding& f) {
  json j = finding_json(f);
  if (f.bt) {
    const std::string_view label = bt_label(*f.bt);
    if (!label.empty()) j["btLabel"] = label;
  }
  return j;
}

template <class Item, class Write>
json array_of(const std::vector<Item>& items, Write write) {
  json out = json::array();
  for (const Item& item : items) out.push_back(write(item));
  return out;
}

json party_json(const PartySummary& p) {
  return {{"name", text_or_null(p.name)},        {"vatId", text_or_null(p.vat_id)},
          {"email", text_or_null(p.email)},      {"contactName", text_or_null(p.contact_name)},
          {"country", text_or_null(p.country)},  {"postcode", text_or_null(p.postcode)},
          {"endpoint", text_or_null(p.endpoint)}};
}

json invoice_summary_json(const InvoiceSummary& s) {
  return {{"number", text_or_null(s.number)},
          {"issueDate", text_or_null(s.issue_date)},
          {"dueDate", text_or_null(s.due_date)},
          {"typeCode", text_or_null(s.type_code)},
          {"currency", text_or_null(s.currency)},
          {"buyerReference", text_or_null(s.buyer_reference)},
          {"orderReference", text_or_null(s.order_reference)},
          {"format", s.format},
          {"profile", s.profile ? json(format_word(*s.profile)) : json(nullptr)},
          {"seller", party_json(s.seller)},
          {"buyer", party_json(s.buyer)},
          {"totals",
           {{"net", text_or_null(s.net)},
            {"tax", text_or_null(s.tax)},
            {"gross", text_or_null(s.gross)},
            {"payable", text_or_null(s.payable)}}},
          {"lineCount", s.line_count}};
}

json attachment_json(const AttachmentInfo& f) {
  return {{"name", f.name},
          {"description", text_or_null(f.description)},
          {"mime", text_or_null(f.mime)},
          {"size", f.size},
          {"sha256", f.sha256},
          {"afRelationship", text_or_null(f.af_relationship)},
          {"inAf", f.in_af},
          {"isInvoiceXml", f.is_invoice_xml},
          {"notExtracted", text_or_null(f.not_extracted)}};
}

json pdfa_check_json(const PdfaCheck& c) {
  return {{"id", c.id},
          {"clause", c.clause},
          {"label", c.label},
          {"status", json_word(c.status)},
          {"detail", c.detail}};
}

json pdf_json(const ReportPdf& pdf) {
  return {{"info", or_null(pdf.info, pdf_info_json)}, {"error", text_or_null(pdf.error)}};
}

json compare_item_json(const CompareItem& item) {
  return {{"bt", item.bt},
          {"group", item.group},
          {"important", item.important},
          {"label", item.label},
          {"matched", text_or_null(item.matched)},
          {"page", item.page ? json(*item.page) : json(nullptr)},
          {"status", json_word(item.status)},
          {"xmlValue", item.xml_value}};
}

}  // namespace

json finding_json(const Finding& f) {
  json j = {{"severity", json_word(f.severity)},
            {"rule", f.rule},
            {"layer", json_word(f.layer)},
            {"message", f.message}};
  if (f.bt) j["bt"] = *f.bt;
  if (f.hint) j["hint"] = *f.hint;
  return j;
}

json summary_json(const CheckSummary& s) {
  return {{"errors", s.errors},
          {"warnings", s.warnings},
          {"infos", s.infos},
          {"status", json_word(s.status)},
          {"ruleSet", s.rule_set}};
}

json pdf_info_json(const PdfInfo& pdf) {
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
      {"attachments", array_of(pdf.attachments, attachment_json)},
      {"pdfaChecks", array_of(pdf.pdfa_checks, pdfa_check_json)}};
}

json comparison_json(const CompareResult& result) {
  return {{"items", array_of(result.items, compare_item_json)},
          {"found", result.found},
          {"total", result.total},
          {"importantMissing", result.important_missing},
          {"verdict", json_word(result.verdict)}};
}

json compare_view_json(const CompareView& view) {
  json labels = json::object();
  for (MatchStatus s :
       {MatchStatus::found, MatchStatus::partial, MatchStatus::missing, MatchStatus::conflict})
    labels[std::string(json_word(s))] = T::status_label(s);
  return {{"head", view.head},
          {"text", view.text},
          {"graphicNote", T::kGraphicNote},
          {"starNote", view.star_note ? T::kStarNote : std::string_view()},
          {"statusLabels", std::move(labels)}};
}

json report_json(const Report& r) {
  const auto rule_sets = [](const std::vector<std::string>& sets) { return json(sets); };
  json j = {
      {"title", r.title},
      {"kind", json_word(r.kind)},
      {"files", array_of(r.files, file_json)},
      {"pairNote", text_or_null(r.pair_note)},
      {"result", result_json(r.verdict)},
      {"checks", array_of(r.verdict.checks, check_json)},
      {"summary", summary_json(r.summary)},
      {"findings", array_of(r.findings, labelled_finding_json)},
      {"ruleSets", or_null(r.rule_sets, rule_sets)},
      {"invoice", or_null(r.invoice, invoice_summary_json)},
      {"pdf", or_null(r.pdf, pdf_json)},
      {"compare", r.compare ? comparison_json(r.compare->result) : json(nullptr)},
      {"compareView", r.compare ? compare_view_json(r.compare->view) : json(nullptr)},
      {"program", {{"name", PROGRAM_NAME}, {"core", CORE_VERSION}}},
      {"report", r.text},
  };
  if (r.xml_text) j["xmlText"] = text_or_null(*r.xml_text);
  return j;
}

}  // namespace fakturo
