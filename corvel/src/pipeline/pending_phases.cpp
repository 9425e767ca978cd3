// Phases whose checks are not yet in place succeed.

#include "pipeline/phases.hpp"

namespace corvel {

PhaseStatus apply_redefinitions(SchemaSet&) { return {}; }

}  // namespace corvel
