// Rule stages whose rules are not built yet; each runs at its place in the stage order.
#include "validate/rule_run.hpp"

namespace fakturo::validate_detail {

void check_payment_and_attachments(RuleRun&) {}
void check_xrechnung_rules(RuleRun&) {}
void check_future_issue_date(RuleRun&) {}
void check_leitweg_ids(RuleRun&) {}

}  // namespace fakturo::validate_detail
