/*
 * Renders a report as plain German text. render_text_report hands one Lines buffer to the add
 * functions in print order; each appends finished lines, and the buffer is joined once at the end.
 * The findings and rule set sections write their own leading blank line only after they know they
 * have content, so an omitted section leaves no gap.
 */
#include "fakturo/report/text_report.hpp"

#include <string_view>
#include <vector>

#include "base/text_template.hpp"
#include "base/utf8.hpp"
#include "fakturo/model/value_excerpt.hpp"
#include "fakturo/model/versions.hpp"
#include "report_texts.hpp"

namespace fakturo {
namespace {

using base::fill;
namespace T = report_texts;

// A head line: the label padded with blanks to the value column (counted in characters, so
// "Empfänger:" gets two blanks), then the value.
std::string head_line(std::string_view label, std::string_view value) {
  std::string line(label);
  // Counting bytes would give a label with an umlaut one blank too few. "Zahlbetrag:" has 11
  // characters and gets one blank; a label of 12 or more would touch its value.
  for (std::size_t n = base::utf8_length(label); n < T::kHeadLabelWidth; ++n) line.push_back(' ');
  line.append(value);
  return line;
}

// A value of the invoice summary, which keeps its values whole, as the report quotes it.
std::string or_dash(const OptText& text) {
  // Only an absent text becomes the dash; a present but empty one goes through value_excerpt like
  // any other.
  return text ? value_excerpt(*text) : std::string(T::kNoValue);
}

// Collects lines without their line breaks. joined() puts breaks only between entries, so "a", "",
// "b" become "a\n\nb" and the text has no trailing newline.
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

// Puts all files on one head line, such as "a.pdf + b.xml (eingebettet)".
void add_files(Lines& out, const Report& report) {
  std::string files;
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    const ReportFile& file = report.files[i];
    if (i > 0) files.append(T::kFileSeparator);
    files.append(file.name);
    if (file.source == FileSource::embedded) files.append(T::kEmbeddedSuffix);
  }
  out.add(head_line(T::kFileLabel, files));
  if (report.pair_note) out.add(head_line(T::kNoteLabel, *report.pair_note));
}

// Missing number, date, names or amount show as a dash, so these lines keep their place; a missing
// VAT ID or currency is left out instead.
void add_invoice(Lines& out, const InvoiceSummary& invoice) {
  out.add(head_line(T::kInvoiceLabel, fill(T::kInvoiceValue, {or_dash(invoice.number),
                                                              or_dash(invoice.issue_date)})));
  std::string seller(or_dash(invoice.seller.name));
  if (invoice.seller.vat_id)
    seller += fill(T::kVatIdSuffix, {value_excerpt(*invoice.seller.vat_id)});
  out.add(head_line(T::kSellerLabel, seller));
  out.add(head_line(T::kBuyerLabel, or_dash(invoice.buyer.name)));
  out.add(head_line(T::kPayableLabel,
                    fill("{} {}", {or_dash(invoice.payable),
                                   invoice.currency ? value_excerpt(*invoice.currency) : ""})));
  out.add(head_line(T::kFormatLabel, invoice.format));
}

void add_result_and_checks(Lines& out, const Verdict& verdict) {
  out.blank();
  out.add(head_line(T::kResultLabel, verdict.title));
  out.add(verdict.text);
  out.blank();
  out.add(std::string(T::kChecksHead));
  for (const CheckRow& check : verdict.checks)
    out.add(fill(T::kCheckLine, {T::check_marker(check.status), check.title, check.text}));
}

// Entries with the rule "OK" are dropped first, so the heading counts only what is listed: three
// findings with one "OK" give "Befunde (2):". If nothing else remains, the whole section is
// skipped. The pointers refer to the caller's vector, which must stay unchanged meanwhile.
void add_findings(Lines& out, const std::vector<Finding>& findings) {
  std::vector<const Finding*> listed;
  for (const Finding& finding : findings)
    if (finding.rule != "OK") listed.push_back(&finding);
  if (listed.empty()) return;
  out.blank();
  out.add(fill(T::kFindingsHead, {std::to_string(listed.size())}));
  for (const Finding* finding : listed) {
    const std::string bt_part = finding->bt ? fill(T::kFindingBt, {*finding->bt}) : "";
    out.add(fill(T::kFindingLine,
                 {T::severity_word(finding->severity), finding->rule, bt_part, finding->message}));
  }
}

// Lists only the values that were not plainly found. The head, the text and the graphic note are
// written even when every item matched.
void add_comparison(Lines& out, const Comparison& compare) {
  out.blank();
  out.add(fill(T::kCompareHead, {compare.view.head}));
  out.add(compare.view.text);
  for (const CompareItem& item : compare.result.items) {
    if (item.status == MatchStatus::found) continue;
    out.add(
        fill(T::kCompareLine, {item.bt, item.label, item.important ? T::kStar : std::string_view(),
                               item.xml_value, T::status_label(item.status)}));
  }
  out.add(std::string(T::kGraphicNote));
  if (compare.view.star_note) out.add(std::string(T::kStarNote));
}

// An empty list prints nothing, just as an absent one does in render_text_report.
void add_rule_sets(Lines& out, const std::vector<std::string>& rule_sets) {
  if (rule_sets.empty()) return;
  out.blank();
  out.add(fill(T::kRuleSets, {base::join(rule_sets, T::kRuleSetSeparator)}));
}

}  // namespace

std::string render_text_report(const Report& report) {
  Lines out;
  out.add(fill(T::kTitle, {CORE_VERSION}));
  out.blank();
  add_files(out, report);
  if (report.invoice) add_invoice(out, *report.invoice);
  add_result_and_checks(out, report.verdict);
  add_findings(out, report.findings);
  if (report.compare) add_comparison(out, *report.compare);
  if (report.rule_sets) add_rule_sets(out, *report.rule_sets);
  out.blank();
  out.add(std::string(SCOPE_DISCLAIMER));
  return out.joined();
}

}  // namespace fakturo
