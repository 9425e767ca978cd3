// build_schema_set: completes a loaded schema set and runs the component checks.
//
//   std::unique_ptr<SchemaSet> set = create_schema_set();
//   ... load the documents into *set ...
//   base::Result<SchemaBuildStats, SchemaError> r = build_schema_set(*set);
//   if (!r) report(display_schema_error(r.error()));   // the first violation, with its
//                                                       // constraint code and location
//
// The build runs its phases in a fixed order over the whole set: the parser's pending
// errors, redefinitions, lifting of anonymous types, the nesting check, reference
// resolution, pattern compilation, the type dependency order, derivation validity, value
// constraints, annotation sources, declaration rules, local element declarations with their
// identity constraints, Element Declarations Consistent and the content-model rules. The
// first error ends it. A set that passed is only read afterwards; a set that failed is
// partly completed and must be discarded. Runs on the thread that owns the set.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/schema_error.hpp"

namespace corvel {

base::Result<SchemaBuildStats, SchemaError> build_schema_set(SchemaSet& set);

// "{kind} '{expanded name}'" (kind words "simple type", "complex type", "model group",
// "attribute group", "element"), or "an anonymous {kind}" for a component without a name or
// a key that does not resolve.
std::string describe_component(const SchemaSet& set, const ComponentRef& component);

// The component's source; none for a key that does not resolve.
std::optional<SourceRef> component_source(const SchemaSet& set, const ComponentRef& component);

// "; schema documents that could not be read: 'a.xsd', 'b.xsd' (c.xsd:3:5), and 2 more",
// naming up to three unreadable directives; none when every document was read.
std::optional<std::string> append_unreadable_documents(const SchemaSet& set);

}  // namespace corvel
