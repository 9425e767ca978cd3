// The phases of build_schema_set, in the order they run; each gives success or the first
// SchemaError.
#pragma once

#include <cstdint>
#include <vector>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/pipeline/schema_build.hpp"
#include "corvel/schema_error.hpp"

namespace corvel {

using PhaseStatus = base::Status<SchemaError>;

// A Structural error located at a component's source (no location without one).
SchemaError structural(const SchemaSet& set, std::string message,
                       const std::optional<SourceRef>& source, const char* code);

// The counters of reference resolution, the last seven of SchemaBuildStats.
struct ResolutionCounters {
  std::uint64_t type_refs_resolved = 0;
  std::uint64_t element_refs_resolved = 0;
  std::uint64_t attribute_refs_resolved = 0;
  std::uint64_t group_refs_resolved = 0;
  std::uint64_t attribute_group_refs_resolved = 0;
  std::uint64_t notations_counted = 0;
  std::uint64_t reference_errors = 0;
};

// xs:redefine replacements.
PhaseStatus apply_redefinitions(SchemaSet& set);
// Anonymous types into the arenas; adds to the first eight counters.
void lift_anonymous_types(SchemaSet& set, SchemaBuildStats& stats);
// Circular model groups and the nesting depth of component references.
PhaseStatus check_component_nesting(const SchemaSet& set);
// Every QName reference to an arena key.
base::Result<ResolutionCounters, SchemaError> resolve_references(SchemaSet& set);
// Every pattern facet compiled once.
PhaseStatus compile_pattern_facets(SchemaSet& set);
// No type depends on itself; the order in which check_derivations visits the types.
base::Result<std::vector<TypeKey>, SchemaError> check_type_dependencies(const SchemaSet& set);
// Derivation validity of the types in that order, redefined groups, attribute-group cycles.
PhaseStatus check_derivations(SchemaSet& set, const std::vector<TypeKey>& order);
// Value constraints.
PhaseStatus check_id_value_constraints(SchemaSet& set);
PhaseStatus check_attribute_value_constraints(SchemaSet& set);
PhaseStatus check_element_value_constraints(SchemaSet& set);
// Source attributes of annotations (XML Schema 1.0 only).
PhaseStatus check_annotation_sources(const SchemaSet& set);
inline PhaseStatus check_annotation_sources_phase(SchemaSet& set) {
  return check_annotation_sources(set);
}
// Declaration rules.
PhaseStatus check_duplicate_attributes(SchemaSet& set);
PhaseStatus check_local_declarations(SchemaSet& set);
PhaseStatus check_no_xsi(SchemaSet& set);
PhaseStatus check_substitution_groups(SchemaSet& set);
// Local element declarations of complex types and of named model groups.
PhaseStatus register_local_elements(SchemaSet& set);
PhaseStatus register_group_local_elements(SchemaSet& set);
// Element Declarations Consistent.
PhaseStatus check_element_consistency(SchemaSet& set);
// Identity-constraint references, xs:all and occurrence rules, Unique Particle Attribution.
PhaseStatus check_content_models(SchemaSet& set);

}  // namespace corvel

namespace corvel {

// The last step of check_content_models: no content model lets two particles compete for one
// child.
PhaseStatus check_unique_particle_attribution(SchemaSet& set);

}  // namespace corvel
