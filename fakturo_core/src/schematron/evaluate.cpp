// Stand-in until the XPath engine is built: every rule set reports that it cannot be evaluated,
// so no verdict claims that the official rules passed.
#include "fakturo/schematron_run.hpp"

namespace fakturo {

base::Result<RuleSetRun, std::string> evaluate_rule_set(const CompiledRuleSet&, std::string_view,
                                                        const std::atomic<bool>*) {
  return base::Err(
      std::string("die XPath-Auswertung ist in dieser Programmversion noch nicht verfügbar"));
}

}  // namespace fakturo
