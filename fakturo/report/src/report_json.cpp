// One description of the report's JSON form, written by two sinks: one builds a nlohmann tree
// (report_json and the parts), the other writes the framed text straight from the report
// (report_json_text), the program's output, without a tree to build, copy and free. The text
// sink writes members in the order given, so every object below lists its keys in ascending
// byte order, the order of the framing.
#include "fakturo/report/report_json.hpp"

#include <vector>

#include "fakturo/model/bt_labels.hpp"
#include "fakturo/model/versions.hpp"
#include "fakturo/report/json_text.hpp"
#include "fakturo/report/report_words.hpp"
#include "report_texts.hpp"

namespace fakturo {
namespace {

using nlohmann::json;
namespace T = report_texts;

// Builds the tree.
class TreeSink {
 public:
  TreeSink() : root_(nullptr) {}
  // Not copied or moved: the stack points into the tree.
  TreeSink(const TreeSink&) = delete;
  TreeSink& operator=(const TreeSink&) = delete;
  // Moves the tree out, so it is called once, after the last end().
  json take() { return std::move(root_); }
  void begin_object() { open(json::object()); }
  void begin_array() { open(json::array()); }
  // Drops only the pointer; the container itself was stored in its parent when it was opened.
  void end() { stack_.pop_back(); }
  // Keeps a view, not a copy: the key's characters must live until the value after it is put.
  void key(std::string_view k) { key_ = k; }
  // The bytes enter the tree unchanged. TextSink repairs invalid UTF-8 while writing; for a tree,
  // framed_json does so.
  void string(std::string_view s) { put(json(s)); }
  void null() { put(json(nullptr)); }
  void boolean(bool b) { put(json(b)); }
  void number(std::uint64_t n) { put(json(n)); }

 private:
  // Stores a value where the innermost open container wants it: as the root when nothing is open,
  // under the pending key in an object, at the end of an array. It returns the stored value, not
  // the argument, because open() keeps its address.
  json& put(json v) {
    if (stack_.empty()) return root_ = std::move(v);
    json& top = *stack_.back();
    // A key given twice overwrites the first value here, whereas TextSink would write both
    // members.
    if (top.is_object()) return top[std::string(key_)] = std::move(v);
    top.push_back(std::move(v));
    return top.back();
  }
  // The children of an open container are added only while it is the innermost one, so the
  // pointers on the stack stay valid.
  void open(json v) { stack_.push_back(&put(std::move(v))); }

  json root_;
  // The open containers, innermost last; empty before the first begin and after the matching end.
  std::vector<json*> stack_;
  // Read only when the innermost container is an object, so a key left over from earlier does no
  // harm inside an array.
  std::string_view key_;
};

// Writes the framed text; keys are the literals below, plain ASCII.
class TextSink {
 public:
  // Appends to the caller's string, which must outlive the sink.
  explicit TextSink(std::string& out) : out_(out) {}
  void begin_object() { open('{'); }
  void begin_array() { open('['); }
  // Needs an open container, since closers_ must not be empty. Clearing first_ makes the next
  // sibling start with a comma, even when the closed container was empty.
  void end() {
    out_.push_back(closers_.back());
    closers_.pop_back();
    first_ = false;
  }
  // Setting first_ again keeps the comma away from the value that follows the colon. For
  // {"a":1,"b":2}: the brace sets first_, "a" goes out without a comma and sets it again, 1 clears
  // it, and "b" therefore starts with a comma.
  void key(std::string_view k) {
    separate();
    out_.push_back('"');
    // Appended without escaping, so a key must not contain a quote, a backslash or a control
    // character.
    out_.append(k);
    out_.append("\":");
    first_ = true;
  }
  void string(std::string_view s) {
    separate();
    append_json_string(out_, s);
  }
  void null() { plain("null"); }
  void boolean(bool b) { plain(b ? "true" : "false"); }
  void number(std::uint64_t n) { plain(std::to_string(n)); }

 private:
  void separate() {
    if (!first_) out_.push_back(',');
    first_ = false;
  }
  void plain(std::string_view s) {
    separate();
    out_.append(s);
  }
  void open(char c) {
    separate();
    out_.push_back(c);
    closers_.push_back(c == '{' ? '}' : ']');
    first_ = true;
  }

  std::string& out_;
  // The closing brackets still owed, innermost last: after [{ it holds ]} and end() takes the }
  // first.
  std::string closers_;
  // True when the next key or value needs no comma: at the start, after an opening bracket and
  // after a key.
  bool first_ = true;
};

// Members. A plain integer of another type than std::uint64_t does not compile (bool and
// std::uint64_t would be equally good), so no count turns into a flag by accident.
template <class Out>
void put(Out& o, std::string_view k, std::string_view v) {
  o.key(k);
  o.string(v);
}
// Without this overload a std::string would convert equally well to std::string_view and to
// std::optional<std::string>, and the call would be ambiguous.
template <class Out>
void put(Out& o, std::string_view k, const std::string& v) {
  put(o, k, std::string_view(v));
}
// The key is written in either case: none becomes null, while a present but empty text stays "".
template <class Out>
void put(Out& o, std::string_view k, const std::optional<std::string>& v) {
  o.key(k);
  v ? o.string(*v) : o.null();
}
template <class Out>
void put(Out& o, std::string_view k, std::uint64_t v) {
  o.key(k);
  o.number(v);
}
// A plain const char* value would land here, since its conversion to bool beats the one to
// std::string_view. Texts must be passed as std::string_view or std::string.
template <class Out>
void put(Out& o, std::string_view k, bool v) {
  o.key(k);
  o.boolean(v);
}
template <class Out>
void put_null(Out& o, std::string_view k) {
  o.key(k);
  o.null();
}

// The member `k` as an array of the items, each written by `write`.
template <class Out, class Item, class Write>
void put_array(Out& o, std::string_view k, const std::vector<Item>& items, Write write) {
  // An empty vector gives [], not null. The callback must write exactly one value per item and no
  // key.
  o.key(k);
  o.begin_array();
  for (const Item& item : items) write(o, item);
  o.end();
}

template <class Out>
void write_file(Out& o, const ReportFile& f) {
  o.begin_object();
  put(o, "name", f.name);
  put(o, "path", f.path);
  put(o, "sha256", f.sha256);
  put(o, "size", f.size);
  put(o, "source", json_word(f.source));
  o.end();
}

// The three flags are computed from the code on each call, so they cannot disagree with it.
// passed_pdf_defect gives en16931Data true, fileCheckPassed false and xmlCheckPassed true; failed
// gives true, false and false.
template <class Out>
void write_result(Out& o, const Verdict& v) {
  o.begin_object();
  put(o, "code", json_word(v.code));
  put(o, "en16931Data", has_en16931_data(v.code));
  put(o, "fileCheckPassed", file_check_passed(v.code));
  put(o, "scope", kScopeDisclaimer);
  put(o, "status", json_word(v.status));
  put(o, "text", v.text);
  put(o, "title", v.title);
  put(o, "xmlCheckPassed", xml_check_passed(v.code));
  o.end();
}

// The order follows the JSON names, not the field names: text becomes "detail" and so comes first.
template <class Out>
void write_check(Out& o, const CheckRow& row) {
  o.begin_object();
  put(o, "detail", row.text);
  put(o, "id", json_word(row.key));
  put(o, "label", row.title);
  put(o, "status", json_word(row.status));
  o.end();
}

// The finding; with_label adds the German label of its business term, when the term has one.
template <class Out>
void write_finding(Out& o, const Finding& f, bool with_label) {
  o.begin_object();
  // Unlike the optional texts of the other objects, an absent term or hint leaves its member out
  // instead of writing null.
  if (f.bt) {
    put(o, "bt", *f.bt);
    if (with_label) {
      const std::string_view label = bt_label(*f.bt);
      if (!label.empty()) put(o, "btLabel", label);
    }
  }
  if (f.hint) put(o, "hint", *f.hint);
  put(o, "layer", json_word(f.layer));
  put(o, "message", f.message);
  put(o, "rule", f.rule);
  put(o, "severity", json_word(f.severity));
  o.end();
}

template <class Out>
void write_summary(Out& o, const CheckSummary& s) {
  o.begin_object();
  put(o, "errors", s.errors);
  put(o, "infos", s.infos);
  put(o, "ruleSet", s.rule_set);
  put(o, "status", json_word(s.status));
  put(o, "warnings", s.warnings);
  o.end();
}

// Writes its own key, and writes the object even when the party has no data; its members are then
// null.
template <class Out>
void put_party(Out& o, std::string_view k, const PartySummary& p) {
  o.key(k);
  o.begin_object();
  put(o, "contactName", p.contact_name);
  put(o, "country", p.country);
  put(o, "email", p.email);
  put(o, "endpoint", p.endpoint);
  put(o, "name", p.name);
  put(o, "postcode", p.postcode);
  put(o, "vatId", p.vat_id);
  o.end();
}

template <class Out>
void write_invoice_summary(Out& o, const InvoiceSummary& s) {
  o.begin_object();
  put_party(o, "buyer", s.buyer);
  put(o, "buyerReference", s.buyer_reference);
  put(o, "currency", s.currency);
  put(o, "dueDate", s.due_date);
  put(o, "format", s.format);
  put(o, "issueDate", s.issue_date);
  put(o, "lineCount", s.line_count);
  put(o, "number", s.number);
  put(o, "orderReference", s.order_reference);
  // The profile is not a text but a value that format_word turns into one, so the null case is
  // handled by hand.
  if (s.profile) {
    put(o, "profile", format_word(*s.profile));
  } else {
    put_null(o, "profile");
  }
  put_party(o, "seller", s.seller);
  o.key("totals");
  o.begin_object();
  put(o, "gross", s.gross);
  put(o, "net", s.net);
  put(o, "payable", s.payable);
  put(o, "tax", s.tax);
  // Closes only the totals; "typeCode" belongs to the invoice object again.
  o.end();
  put(o, "typeCode", s.type_code);
  o.end();
}

template <class Out>
void write_attachment(Out& o, const AttachmentInfo& f) {
  o.begin_object();
  put(o, "afRelationship", f.af_relationship);
  put(o, "description", f.description);
  put(o, "inAf", f.in_af);
  put(o, "isInvoiceXml", f.is_invoice_xml);
  put(o, "mime", f.mime);
  put(o, "name", f.name);
  put(o, "notExtracted", f.not_extracted);
  put(o, "sha256", f.sha256);
  put(o, "size", f.size);
  o.end();
}

template <class Out>
void write_pdfa_check(Out& o, const PdfaCheck& c) {
  o.begin_object();
  put(o, "clause", c.clause);
  put(o, "detail", c.detail);
  put(o, "id", c.id);
  put(o, "label", c.label);
  put(o, "status", json_word(c.status));
  o.end();
}

template <class Out>
void write_pdf_info(Out& o, const PdfInfo& pdf) {
  o.begin_object();
  // The writer is named with <Out> because a bare template name gives the compiler nothing to
  // deduce put_array's Write from.
  put_array(o, "attachments", pdf.attachments, write_attachment<Out>);
  put(o, "creator", pdf.creator);
  put(o, "encrypted", pdf.encrypted);
  put(o, "fxConformanceLevel", pdf.fx_conformance_level);
  put(o, "fxDocumentFileName", pdf.fx_document_file_name);
  put(o, "fxDocumentType", pdf.fx_document_type);
  put(o, "fxNamespace", pdf.fx_namespace);
  put(o, "fxVersion", pdf.fx_version);
  put(o, "hasJavascript", pdf.has_javascript);
  if (pdf.invoice_attachment) {
    // The test is for presence, so a value of 0 is written as 0 and not as null. The explicit
    // std::uint64_t picks the number overload.
    put(o, "invoiceAttachment", std::uint64_t{*pdf.invoice_attachment});
  } else {
    put_null(o, "invoiceAttachment");
  }
  put(o, "pages", pdf.pages);
  // Byte order puts capitals before small letters, so "pdfVersion" precedes "pdfaChecks": V is
  // 0x56, a is 0x61. A misplaced key would show only in the framed text, because the tree's
  // objects sort their keys themselves.
  put(o, "pdfVersion", pdf.pdf_version);
  put_array(o, "pdfaChecks", pdf.pdfa_checks, write_pdfa_check<Out>);
  put(o, "pdfaConformance", pdf.pdfa_conformance);
  put(o, "pdfaPart", pdf.pdfa_part);
  put(o, "producer", pdf.producer);
  put(o, "title", pdf.title);
  o.end();
}

// The error and the info are independent members. build_report makes this object for a PDF file
// even without an analysis, and "info" is then null.
template <class Out>
void write_pdf(Out& o, const ReportPdf& pdf) {
  o.begin_object();
  put(o, "error", pdf.error);
  o.key("info");
  if (pdf.info) {
    write_pdf_info(o, *pdf.info);
  } else {
    o.null();
  }
  o.end();
}

template <class Out>
void write_compare_item(Out& o, const CompareItem& item) {
  o.begin_object();
  put(o, "bt", item.bt);
  put(o, "group", item.group);
  put(o, "important", item.important);
  put(o, "label", item.label);
  put(o, "matched", item.matched);
  if (item.page) {
    put(o, "page", std::uint64_t{*item.page});
  } else {
    put_null(o, "page");
  }
  put(o, "status", json_word(item.status));
  put(o, "xmlValue", item.xml_value);
  o.end();
}

template <class Out>
void write_comparison(Out& o, const CompareResult& result) {
  o.begin_object();
  put(o, "found", result.found);
  put(o, "importantMissing", result.important_missing);
  put_array(o, "items", result.items, write_compare_item<Out>);
  put(o, "total", result.total);
  put(o, "verdict", json_word(result.verdict));
  o.end();
}

template <class Out>
void write_compare_view(Out& o, const CompareView& view) {
  o.begin_object();
  put(o, "graphicNote", T::kGraphicNote);
  put(o, "head", view.head);
  // Without the flag this is an empty string, not null, so the member is a string either way.
  put(o, "starNote", view.star_note ? T::kStarNote : std::string_view());
  o.key("statusLabels");
  o.begin_object();
  // Listed in the order of their JSON words, since these are the keys here. A further status must
  // go where its word sorts.
  for (MatchStatus s :
       {MatchStatus::conflict, MatchStatus::found, MatchStatus::missing, MatchStatus::partial})
    put(o, json_word(s), T::status_label(s));
  o.end();
  put(o, "text", view.text);
  o.end();
}

template <class Out>
void write_report(Out& o, const Report& r) {
  o.begin_object();
  put_array(o, "checks", r.verdict.checks, write_check<Out>);
  o.key("compare");
  // This member and "compareView" hang on the same optional, so they are both objects or both
  // null.
  r.compare ? write_comparison(o, r.compare->result) : o.null();
  o.key("compareView");
  r.compare ? write_compare_view(o, r.compare->view) : o.null();
  put_array(o, "files", r.files, write_file<Out>);
  // Findings inside the report carry the term's label; finding_json writes them without it.
  put_array(o, "findings", r.findings,
            [](Out& out, const Finding& f) { write_finding(out, f, true); });
  o.key("invoice");
  r.invoice ? write_invoice_summary(o, *r.invoice) : o.null();
  put(o, "kind", json_word(r.kind));
  put(o, "pairNote", r.pair_note);
  o.key("pdf");
  r.pdf ? write_pdf(o, *r.pdf) : o.null();
  o.key("program");
  o.begin_object();
  put(o, "core", kCoreVersion);
  put(o, "name", kProgramName);
  o.end();
  // The text is taken as it stands in the report, so it must have been rendered before;
  // build_report does that as its last step.
  put(o, "report", r.text);
  o.key("result");
  write_result(o, r.verdict);
  // No rule sets at all reads as null, an empty list as [].
  if (r.rule_sets) {
    put_array(o, "ruleSets", *r.rule_sets, [](Out& out, const std::string& s) { out.string(s); });
  } else {
    put_null(o, "ruleSets");
  }
  o.key("summary");
  write_summary(o, r.summary);
  put(o, "title", r.title);
  // An optional within an optional, with three outcomes: not asked for leaves the member out,
  // asked for but without an XML file gives null, otherwise the text is written.
  if (r.xml_text) put(o, "xmlText", *r.xml_text);
  o.end();
}

// The tree of one writer.
template <class Item, class Write>
json tree_of(const Item& item, Write write) {
  TreeSink o;
  write(o, item);
  return o.take();
}

}  // namespace

json finding_json(const Finding& f) {
  return tree_of(f, [](TreeSink& o, const Finding& x) { write_finding(o, x, false); });
}

json summary_json(const CheckSummary& s) { return tree_of(s, write_summary<TreeSink>); }

json pdf_info_json(const PdfInfo& pdf) { return tree_of(pdf, write_pdf_info<TreeSink>); }

json comparison_json(const CompareResult& result) {
  return tree_of(result, write_comparison<TreeSink>);
}

json compare_view_json(const CompareView& view) {
  return tree_of(view, write_compare_view<TreeSink>);
}

json report_json(const Report& r) { return tree_of(r, write_report<TreeSink>); }

// Gives the same members as report_json, since both run write_report, but needs no tree in
// between.
std::string report_json_text(const Report& r) {
  std::string out;
  // The long texts and a share for everything else: the text is written without regrowing.
  std::size_t size = 4096 + r.text.size() + 512 * r.findings.size();
  if (r.xml_text && *r.xml_text) size += (*r.xml_text)->size();
  // An estimate, not a limit: a 3000-byte text and 10 findings without XML text reserve 4096 +
  // 3000 + 5120 = 12216 bytes. Should escapes or long lists need more, the string grows as usual.
  out.reserve(size);
  TextSink o(out);
  write_report(o, r);
  return out;
}

}  // namespace fakturo
