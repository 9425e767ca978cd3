// The JSON forms of the report's parts.
//
//   nlohmann::json f = finding_json(finding);   // "bt" and "hint" only when present
//   nlohmann::json s = summary_json(summarize_findings(findings));
#pragma once

#include <nlohmann/json.hpp>

#include "fakturo/model/finding.hpp"

namespace fakturo {

// {"severity", "rule", "layer", "message"} and "bt" and "hint" when the finding has them.
nlohmann::json finding_json(const Finding& finding);

// {"errors", "warnings", "infos", "status", "ruleSet"}.
nlohmann::json summary_json(const CheckSummary& summary);

}  // namespace fakturo
