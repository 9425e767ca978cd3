// Unique Particle Attribution over the content-model compiler's automata.

#include "pipeline/phases.hpp"

namespace corvel {

// HOOK (content-model compiler): the check compiles every content model in UPA mode and
// compares the terms each automaton state can match; it runs once `compile_content_model`
// and `build_substitution_map` are part of the engine. Until then no conflict is reported.
PhaseStatus check_unique_particle_attribution(SchemaSet&) { return {}; }

}  // namespace corvel
