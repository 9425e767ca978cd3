/*
 * Runs the build phases over one SchemaSet, which they share and change in place, and stops at the
 * first error. Each phase may rely on the ones before it, so their order matters. Not-found
 * reference errors gain a list of the documents that could not be read, and success returns the
 * collected counts.
 */
#include <memory>

#include "pipeline/phases.hpp"
#include "schema/datatype_services.hpp"

namespace corvel {

SchemaError structural(const SchemaSet& set, std::string message,
                       const std::optional<SourceRef>& source, const char* code) {
  return schema_error::Structural{std::move(message), locate(set, source), code};
}

std::optional<std::string> append_unreadable_documents(const SchemaSet& set) {
  const auto& records = set.unreadable_directives;
  if (records.empty()) return std::nullopt;
  std::string list;
  // At most three documents are named: five records give three names and then ", and 2 more".
  std::size_t shown = std::min<std::size_t>(records.size(), 3);
  for (std::size_t i = 0; i < shown; ++i) {
    const UnreadableDirective& r = records[i];
    // Prefers the resolved URI, then the location as written in the schema, and "?" when there is
    // neither.
    std::string name = r.resolved_uri      ? *r.resolved_uri
                       : r.schema_location ? *r.schema_location
                                           : std::string("?");
    if (i) list += ", ";
    list += "'" + name + "'";
    if (r.location) list += " (" + to_string(*r.location) + ")";
  }
  if (records.size() > 3) list += ", and " + std::to_string(records.size() - 3) + " more";
  return "; schema documents that could not be read: " + list;
}

namespace {

// A not-found reference error names the documents the loader could not read.
SchemaError with_unreadable_suffix(const SchemaSet& set, SchemaError error) {
  auto* s = std::get_if<schema_error::Structural>(&error);
  if (!s) return error;
  std::string_view code = s->code;
  // Compares only the first 11 characters, so longer codes that begin with "src-resolve" get the
  // suffix too.
  if (code.size() < 11 || code.substr(0, 11) != "src-resolve") return error;
  if (auto suffix = append_unreadable_documents(set)) s->message += *suffix;
  return error;
}

using Phase = PhaseStatus (*)(SchemaSet&);

}  // namespace

base::Result<SchemaBuildStats, SchemaError> build_schema_set(SchemaSet& set) {
  // Errors recorded before the build win over all phases. Only the first is returned, without the
  // suffix, and the list is emptied.
  if (!set.pending_errors.empty()) {
    std::vector<SchemaError> pending = std::move(set.pending_errors);
    set.pending_errors.clear();
    return base::Err(std::move(pending.front()));
  }
  SchemaBuildStats stats;
  auto fail = [&](SchemaError e) -> base::Result<SchemaBuildStats, SchemaError> {
    return base::Err(with_unreadable_suffix(set, std::move(e)));
  };

  if (auto s = apply_redefinitions(set); !s) return fail(s.error());
  lift_anonymous_types(set, stats);
  if (auto s = check_component_nesting(set); !s) return fail(s.error());
  auto counters = resolve_references(set);
  if (!counters) return fail(counters.error());
  const ResolutionCounters& c = *counters;
  stats.type_refs_resolved = c.type_refs_resolved;
  stats.element_refs_resolved = c.element_refs_resolved;
  stats.attribute_refs_resolved = c.attribute_refs_resolved;
  stats.group_refs_resolved = c.group_refs_resolved;
  stats.attribute_group_refs_resolved = c.attribute_group_refs_resolved;
  stats.notations_counted = c.notations_counted;
  stats.reference_errors = c.reference_errors;
  if (auto s = compile_pattern_facets(set); !s) return fail(s.error());
  {
    // check_derivations needs the order computed here, so the dependency check must succeed first.
    auto order = check_type_dependencies(set);
    if (!order) return fail(order.error());
    if (auto s = check_derivations(set, *order); !s) return fail(s.error());
  }  // the dependency order is not needed beyond the derivation checks
  // The array order is the run order and decides which error is reported when several phases would
  // fail. An entry must match the Phase signature.
  static constexpr Phase kLaterPhases[] = {
      check_id_value_constraints,
      check_attribute_value_constraints,
      check_element_value_constraints,
      check_annotation_sources_phase,
      check_duplicate_attributes,
      check_local_declarations,
      check_no_xsi,
      check_substitution_groups,
      register_local_elements,
      register_group_local_elements,
      check_element_consistency,
      check_content_models,
  };
  for (Phase phase : kLaterPhases) {
    if (auto s = phase(set); !s) return fail(s.error());
  }
  return stats;
}

}  // namespace corvel
