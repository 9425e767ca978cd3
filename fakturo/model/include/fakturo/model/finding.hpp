// Findings: the one record in which every check reports what it found, and its summary.
//
//   std::vector<Finding> findings;
//   push_fixed_finding(findings, Severity::error, "BR-01", Layer::mandatory_terms, "BT-1",
//                      "Die Rechnungsnummer fehlt.", std::nullopt);
//   CheckSummary s = summarize_findings(findings);   // s.status == SummaryStatus::error
//
// Severity, layer and summary status are closed sets; the report writes them as text
// (report_words.hpp).
//
// A finding list keeps the order in which findings were added; nothing here sorts, merges or
// limits it (the check entry limits the findings listed per rule, see limit_listed_findings).
// Plain values: share read-only between threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fakturo {

// In falling weight: an error outweighs a warning, a warning an info.
enum class Severity : std::uint8_t { error, warning, info };

// The layer of checking a finding comes from.
enum class Layer : std::uint8_t {
  // The own plausibility rules.
  mandatory_terms,
  code_lists,
  vat,
  arithmetic,
  xrechnung,  // the German national rules that the system applies itself
  format,     // also the finding of an XML that cannot be read
  profile,
  leitweg_id,
  plausibility,  // the rule run as a whole
  // The official checks.
  schema,
  cen_rules,
  kosit_rules,
  // The PDF container.
  pdfa,
  hybrid,
};

struct Finding {
  Severity severity = Severity::error;
  std::string rule;  // "BR-01", "XSD", "PDFA-01", ...
  Layer layer = Layer::format;
  std::optional<std::string> bt;  // business term or group ("BT-24", "BG-18")
  std::string message;            // German
  std::optional<std::string> hint;
  // Not part of the JSON form: the place of the invoice line an own finding is about ("3", "3.1",
  // as InvoiceLine::place), and for a summary of unlisted findings how many it stands for.
  std::optional<std::string> line = std::nullopt;
  std::uint64_t unlisted = 0;

  friend bool operator==(const Finding&, const Finding&) = default;
};

// Keeps the findings of a rule run bounded while they are raised: the run hands over the findings
// raised since the last call (findings[from..]), at points where it holds no index into the
// list; the bound may drop any of them, or fold them into an earlier one, but never touches
// the findings before `from` except such a fold. An invoice with a million faulty lines then
// never holds a million findings.
class FindingBound {
 public:
  virtual ~FindingBound() = default;
  virtual void settle(std::vector<Finding>& findings, std::size_t from) = 0;
};

// The worst of the findings: errors before warnings; infos never count.
enum class SummaryStatus : std::uint8_t { ok, warning, error };

struct CheckSummary {
  std::uint64_t errors = 0;
  std::uint64_t warnings = 0;
  std::uint64_t infos = 0;
  SummaryStatus status = SummaryStatus::ok;
  std::string rule_set;  // check_method_description()
};

// Appends a finding whose message the caller composed; the message is taken over.
void push_finding(std::vector<Finding>& findings, Severity severity, std::string_view rule,
                  Layer layer, std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint);

// Appends a finding with a fixed message; every text is copied.
void push_fixed_finding(std::vector<Finding>& findings, Severity severity, std::string_view rule,
                        Layer layer, std::optional<std::string_view> bt, std::string_view message,
                        std::optional<std::string_view> hint);

// Findings of one rule that are listed one by one; the rest of them are counted in one
// summary finding (push_unlisted_findings), so that an invoice with a million faulty lines
// still gets a report of bounded size.
inline constexpr std::size_t kMaxListedFindingsPerRule = 50;

// Appends the summary of `count` findings of a rule that are not listed one by one:
// "Weitere {} Befunde zu {} nicht einzeln aufgeführt.", without business term and hint, with
// `unlisted` = count.
void push_unlisted_findings(std::vector<Finding>& findings, Severity severity,
                            std::string_view rule, Layer layer, std::uint64_t count);

// Appends a finding without business term.
void push_finding_without_bt(std::vector<Finding>& findings, Severity severity,
                             std::string_view rule, Layer layer, std::string message,
                             std::optional<std::string_view> hint);

// Counts severities and derives the status from the worst of errors and warnings; infos never
// change it. A summary
// of unlisted findings counts as the findings it stands for (finding_weight).
CheckSummary summarize_findings(const std::vector<Finding>& findings);

// How many findings one finding counts for: `unlisted` for a summary, else 1.
std::uint64_t finding_weight(const Finding& f);

// The fixed description of the check method that every CheckSummary carries.
std::string_view check_method_description();

}  // namespace fakturo
