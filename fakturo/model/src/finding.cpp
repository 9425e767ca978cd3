#include "fakturo/model/finding.hpp"

#include <utility>

#include "base/text_template.hpp"
#include "fakturo/model/versions.hpp"

namespace fakturo {
namespace {

constexpr std::string_view kUnlistedFindings = "Weitere {} Befunde zu {} nicht einzeln aufgeführt.";

std::optional<std::string> copy(std::optional<std::string_view> t) {
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

}  // namespace

void push_finding(std::vector<Finding>& findings, std::string_view severity, std::string_view rule,
                  std::string_view layer, std::optional<std::string_view> bt, std::string message,
                  std::optional<std::string_view> hint) {
  findings.push_back(Finding{std::string(severity), std::string(rule), std::string(layer), copy(bt),
                             std::move(message), copy(hint)});
}

void push_fixed_finding(std::vector<Finding>& findings, std::string_view severity,
                        std::string_view rule, std::string_view layer,
                        std::optional<std::string_view> bt, std::string_view message,
                        std::optional<std::string_view> hint) {
  push_finding(findings, severity, rule, layer, bt, std::string(message), hint);
}

void push_finding_without_bt(std::vector<Finding>& findings, std::string_view severity,
                             std::string_view rule, std::string_view layer, std::string message,
                             std::optional<std::string_view> hint) {
  push_finding(findings, severity, rule, layer, std::nullopt, std::move(message), hint);
}

void push_unlisted_findings(std::vector<Finding>& findings, std::string_view severity,
                            std::string_view rule, std::string_view layer, std::uint64_t count) {
  push_finding_without_bt(findings, severity, rule, layer,
                          base::fill(kUnlistedFindings, {base::number(count), rule}), std::nullopt);
  findings.back().unlisted = count;
}

std::uint64_t finding_weight(const Finding& f) { return f.unlisted > 0 ? f.unlisted : 1; }

std::string_view check_method_description() { return METHOD_DESCRIPTION; }

CheckSummary summarize_findings(const std::vector<Finding>& findings) {
  CheckSummary s;
  for (const Finding& f : findings) {
    if (f.severity == "error") {
      s.errors += finding_weight(f);
    } else if (f.severity == "warning") {
      s.warnings += finding_weight(f);
    } else if (f.severity == "info") {
      s.infos += finding_weight(f);
    }
  }
  s.status = s.errors > 0 ? "error" : s.warnings > 0 ? "warning" : "ok";
  s.rule_set = std::string(check_method_description());
  return s;
}

void to_json(nlohmann::json& j, const Finding& f) {
  j = nlohmann::json{
      {"severity", f.severity}, {"rule", f.rule}, {"layer", f.layer}, {"message", f.message}};
  if (f.bt) j["bt"] = *f.bt;
  if (f.hint) j["hint"] = *f.hint;
}

void to_json(nlohmann::json& j, const CheckSummary& s) {
  j = nlohmann::json{{"errors", s.errors},
                     {"warnings", s.warnings},
                     {"infos", s.infos},
                     {"status", s.status},
                     {"ruleSet", s.rule_set}};
}

}  // namespace fakturo
