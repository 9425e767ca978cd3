// The record of the official checks of one invoice: what the schema check and the published
// rule sets found, as counts, notes and findings. The schema check fills xsd, xsd_errors and
// the first findings; the rule run fills the rest. A plain value owned by its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fakturo/model/finding.hpp"

namespace fakturo {

struct OfficialResult {
  bool applied = false;                // at least one rule set was evaluated
  std::vector<std::string> rule_sets;  // description of each evaluated rule set, in answer order
  std::optional<std::string> note;     // why no rule set applies or the run was not completed
  std::uint64_t fatal = 0;             // rule-layer findings with severity "error"
  std::uint64_t warnings = 0;          // failed asserts with final severity "warning"
  std::uint64_t evaluated = 0;         // checks evaluated over all rule sets
  std::uint64_t unevaluable = 0;       // rule sets failed as a whole plus unevaluable rule ids
  bool timed_out = false;              // the rule run was cut off by its time limit
  std::optional<std::string> xsd;      // name of the schema set the invoice was validated against
  std::uint64_t xsd_errors = 0;        // number of schema violations
  std::vector<Finding> findings;       // schema findings first, then the rule findings

  friend bool operator==(const OfficialResult&, const OfficialResult&) = default;
};

}  // namespace fakturo
