// Reference resolution: QName references to arena keys, and the rules the later phases share
// with it (the import rule, identity-constraint references).
#pragma once

#include <string>
#include <vector>

#include "pipeline/phases.hpp"

namespace corvel {

// Passes unless a reference from a schema document names a namespace the document neither
// is nor imports: "{kind} reference '{}' to namespace {} is not <xs:import>-ed by schema
// document '{}'" (src-resolve).
PhaseStatus check_reference_imported(const SchemaSet& set, std::optional<NameId> ns, NameId local,
                                     const std::optional<SourceRef>& position,
                                     std::string_view kind_word);

// "{kind} '{}' not found{suffix}", the suffix naming where an included or redefined component
// of that name came from.
std::string not_found_message(const SchemaSet& set, const QName& ref, std::string_view kind_word);

base::Result<TypeKey, SchemaError> resolve_type_ref(const SchemaSet& set, const QName& ref,
                                                    const std::optional<SourceRef>& position);

// Resolves the element's pending identity-constraint references; those that fail stay pending
// with keep_unresolved, else their errors are appended.
void resolve_identity_constraint_refs(SchemaSet& set, ElementKey element, bool keep_unresolved,
                                      std::vector<SchemaError>& errors);

base::Result<IdentityConstraintKey, SchemaError> resolve_identity_constraint_ref(
    IdentityConstraintKind kind, const QName& ref, const std::optional<SourceRef>& position,
    std::optional<NameId> default_namespace, const SchemaSet& set);

// The word of a kind in messages: "Key", "Keyref", "Unique".
const char* identity_constraint_kind_word(IdentityConstraintKind kind);

// Part of reference resolution: the two normalisations once everything resolved.
void drop_empty_explicit_content(SchemaSet& set);
void normalize_enumerations(SchemaSet& set);

}  // namespace corvel
