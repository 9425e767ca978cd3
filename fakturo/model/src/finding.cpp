/*
 * Appends findings to a caller's vector and condenses such a vector into counts and one status.
 * The other push functions all end in push_finding, which builds its own strings from the rule,
 * the bt and the hint, so their views need to last only for the call. A finding whose unlisted
 * count is above zero stands for that many others. summarize_findings counts through
 * finding_weight, so such an entry weighs as much as the findings it replaces.
 */
#include "fakturo/model/finding.hpp"

#include <utility>

#include "base/text_template.hpp"
#include "fakturo/model/versions.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kUnlistedFindings = "Weitere {} Befunde zu {} nicht einzeln aufgeführt.";

// An absent text stays absent instead of turning into an empty string, so the two remain
// distinguishable in the finding.
std::optional<std::string> copy(std::optional<std::string_view> t) {
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

}  // namespace

void push_finding(std::vector<Finding>& findings, Severity severity, std::string_view rule,
                  Layer layer, std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint) {
  findings.push_back(
      Finding{severity, std::string(rule), layer, copy(bt), std::move(message), copy(hint)});
}

void push_fixed_finding(std::vector<Finding>& findings, Severity severity, std::string_view rule,
                        Layer layer, std::optional<std::string_view> bt, std::string_view message,
                        std::optional<std::string_view> hint) {
  push_finding(findings, severity, rule, layer, bt, std::string(message), hint);
}

void push_finding_without_bt(std::vector<Finding>& findings, Severity severity,
                             std::string_view rule, Layer layer, std::string message,
                             std::optional<std::string_view> hint) {
  push_finding(findings, severity, rule, layer, std::nullopt, std::move(message), hint);
}

void push_unlisted_findings(std::vector<Finding>& findings, Severity severity,
                            std::string_view rule, Layer layer, std::uint64_t count) {
  push_finding_without_bt(findings, severity, rule, layer,
                          base::fill(kUnlistedFindings, {base::number(count), rule}), std::nullopt);
  // back() is the finding pushed just above, so nothing may be appended between the two
  // statements.
  findings.back().unlisted = count;
}

// An ordinary finding has an unlisted count of 0 and weighs 1; one that stands for 10 others
// weighs 10, not 11.
std::uint64_t finding_weight(const Finding& f) { return f.unlisted > 0 ? f.unlisted : 1; }

std::string_view check_method_description() { return kMethodDescription; }

CheckSummary summarize_findings(const std::vector<Finding>& findings) {
  CheckSummary s;
  for (const Finding& f : findings) {
    switch (f.severity) {
      case Severity::error:
        s.errors += finding_weight(f);
        break;
      case Severity::warning:
        s.warnings += finding_weight(f);
        break;
      case Severity::info:
        s.infos += finding_weight(f);
        break;
    }
  }
  // The gravest severity present decides: a single error outranks any number of warnings, and
  // infos alone leave the status ok.
  s.status = s.errors > 0     ? SummaryStatus::error
             : s.warnings > 0 ? SummaryStatus::warning
                              : SummaryStatus::ok;
  s.rule_set = std::string(check_method_description());
  return s;
}

}  // namespace fakturo
