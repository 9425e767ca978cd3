#include "fakturo/report/text_report.hpp"

#include <string_view>
#include <vector>

#include "base/text_template.hpp"
#include "base/utf8.hpp"
#include "fakturo/model/versions.hpp"
#include "fakturo/report/compare_output.hpp"
#include "json_read.hpp"
#include "report_texts.hpp"

namespace fakturo {
namespace {

using base::fill;
using json_read::is_text;
using json_read::member;
using json_read::path;
using json_read::text_or;
using nlohmann::json;
namespace T = report_texts;

// A head line: the label padded with blanks to the value column (counted in characters, so
// "Empfänger:" gets two blanks), then the value.
std::string head_line(std::string_view label, std::string_view value) {
  std::string line(label);
  for (std::size_t n = base::utf8_length(label); n < T::kHeadLabelWidth; ++n) line.push_back(' ');
  line.append(value);
  return line;
}

std::string_view check_marker(const json& status) {
  for (const T::CheckMarker& m : T::kCheckMarkers)
    if (is_text(status, m.status)) return m.marker;
  return T::kOtherMarker;
}

std::string_view severity_word(const json& severity) {
  for (const T::SeverityWord& s : T::kSeverityWords)
    if (is_text(severity, s.severity)) return s.word;
  return T::kOtherSeverity;
}

// The elements of an array value; nothing for any other value.
const std::vector<json>& elements(const json& value) {
  static const std::vector<json> kNone;
  return value.is_array() ? value.get_ref<const json::array_t&>() : kNone;
}

class Lines {
 public:
  void add(std::string line) { lines_.push_back(std::move(line)); }
  void blank() { lines_.emplace_back(); }
  std::string joined() const {
    std::string out;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (i > 0) out.push_back('\n');
      out.append(lines_[i]);
    }
    return out;
  }

 private:
  std::vector<std::string> lines_;
};

void add_files(Lines& out, const json& report) {
  std::string files;
  const std::vector<json>& items = elements(member(report, "files"));
  for (std::size_t i = 0; i < items.size(); ++i) {
    const json& file = items[i];
    if (i > 0) files.append(T::kFileSeparator);
    files.append(text_or(member(file, "name"), ""));
    if (is_text(member(file, "source"), "embedded")) files.append(T::kEmbeddedSuffix);
  }
  out.add(head_line(T::kFileLabel, files));
  const json& note = member(report, "pairNote");
  if (note.is_string()) out.add(head_line(T::kNoteLabel, text_or(note, "")));
}

void add_invoice(Lines& out, const json& invoice) {
  const auto or_dash = [&](std::initializer_list<std::string_view> keys) {
    return text_or(path(invoice, keys), T::kNoValue);
  };
  out.add(head_line(T::kInvoiceLabel,
                    fill(T::kInvoiceValue, {or_dash({"number"}), or_dash({"issueDate"})})));
  std::string seller(or_dash({"seller", "name"}));
  const json& vat_id = path(invoice, {"seller", "vatId"});
  if (vat_id.is_string()) seller += fill(T::kVatIdSuffix, {text_or(vat_id, "")});
  out.add(head_line(T::kSellerLabel, seller));
  out.add(head_line(T::kBuyerLabel, or_dash({"buyer", "name"})));
  out.add(head_line(T::kPayableLabel, fill("{} {}", {or_dash({"totals", "payable"}),
                                                     text_or(member(invoice, "currency"), "")})));
  out.add(head_line(T::kFormatLabel, or_dash({"format"})));
}

void add_result_and_checks(Lines& out, const json& report) {
  out.blank();
  out.add(head_line(T::kResultLabel, text_or(path(report, {"result", "title"}), "")));
  out.add(std::string(text_or(path(report, {"result", "text"}), "")));
  out.blank();
  out.add(std::string(T::kChecksHead));
  for (const json& check : elements(member(report, "checks"))) {
    out.add(fill(T::kCheckLine,
                 {check_marker(member(check, "status")), text_or(member(check, "label"), ""),
                  text_or(member(check, "detail"), "")}));
  }
}

void add_findings(Lines& out, const json& report) {
  std::vector<const json*> listed;
  for (const json& finding : elements(member(report, "findings")))
    if (!is_text(member(finding, "rule"), "OK")) listed.push_back(&finding);
  if (listed.empty()) return;
  out.blank();
  out.add(fill(T::kFindingsHead, {std::to_string(listed.size())}));
  for (const json* finding : listed) {
    const json& bt = member(*finding, "bt");
    const std::string bt_part = bt.is_string() ? fill(T::kFindingBt, {text_or(bt, "")}) : "";
    out.add(fill(T::kFindingLine, {severity_word(member(*finding, "severity")),
                                   text_or(member(*finding, "rule"), ""), bt_part,
                                   text_or(member(*finding, "message"), "")}));
  }
}

void add_comparison(Lines& out, const json& compare) {
  out.blank();
  const json view = build_compare_view(compare);
  out.add(fill(T::kCompareHead, {text_or(member(view, "head"), "")}));
  out.add(std::string(text_or(member(view, "text"), "")));
  const json& labels = member(view, "statusLabels");
  for (const json& item : elements(member(compare, "items"))) {
    const json& status = member(item, "status");
    if (is_text(status, "found")) continue;
    const json& important = member(item, "important");
    const bool star = important.is_boolean() && important.get<bool>();
    const std::string_view label =
        status.is_string() ? text_or(member(labels, status.get_ref<const std::string&>()), "")
                           : std::string_view();
    out.add(
        fill(T::kCompareLine,
             {text_or(member(item, "bt"), ""), text_or(member(item, "label"), ""),
              star ? T::kStar : std::string_view(), text_or(member(item, "xmlValue"), ""), label}));
  }
  out.add(std::string(text_or(member(view, "graphicNote"), "")));
  const std::string_view star_note = text_or(member(view, "starNote"), "");
  if (!star_note.empty()) out.add(std::string(star_note));
}

void add_rule_sets(Lines& out, const json& rule_sets) {
  if (elements(rule_sets).empty()) return;
  std::string joined;
  bool first = true;
  for (const json& r : elements(rule_sets)) {
    if (!r.is_string()) continue;
    if (!first) joined.append(T::kRuleSetSeparator);
    joined.append(r.get_ref<const std::string&>());
    first = false;
  }
  out.blank();
  out.add(fill(T::kRuleSets, {joined}));
}

}  // namespace

std::string render_text_report(const json& report) {
  Lines out;
  out.add(fill(T::kTitle, {CORE_VERSION}));
  out.blank();
  add_files(out, report);
  const json& invoice = member(report, "invoice");
  if (!invoice.is_null()) add_invoice(out, invoice);
  add_result_and_checks(out, report);
  add_findings(out, report);
  const json& compare = member(report, "compare");
  if (!compare.is_null()) add_comparison(out, compare);
  add_rule_sets(out, member(report, "ruleSets"));
  out.blank();
  out.add(std::string(SCOPE_DISCLAIMER));
  return out.joined();
}

}  // namespace fakturo
