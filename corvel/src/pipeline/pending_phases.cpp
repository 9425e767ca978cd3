// Phases whose checks are not yet in place succeed.

#include "pipeline/phases.hpp"

namespace corvel {

PhaseStatus apply_redefinitions(SchemaSet&) { return {}; }
PhaseStatus check_id_value_constraints(SchemaSet&) { return {}; }
PhaseStatus check_attribute_value_constraints(SchemaSet&) { return {}; }
PhaseStatus check_element_value_constraints(SchemaSet&) { return {}; }
PhaseStatus check_element_consistency(SchemaSet&) { return {}; }
PhaseStatus check_content_models(SchemaSet&) { return {}; }

}  // namespace corvel
