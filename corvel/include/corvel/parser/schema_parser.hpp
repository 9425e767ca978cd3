// The schema-document parser: one XML Schema document, read element by element, entered
// into a schema set with all its top-level components, or refused as a whole.
//
//   std::unique_ptr<SchemaSet> set = create_schema_set();
//   ParserConfig config;                      // max_depth 128, collect_errors true
//   auto id = parse_schema_document(bytes, "quor-xsd://ubl/maindoc/UBL-Invoice-2.1.xsd",
//                                   *set, config, std::nullopt);
//   if (!id) return display_schema_error(id.error());
//   // set->documents[*id] holds the directives; the loader (schema_loader.hpp) follows them.
//
// A document enters the set all or nothing: on failure the set keeps only the names that
// were interned meanwhile. With collect_errors, recoverable problems are appended to the
// set's pending_errors and parsing goes on; the first of them fails `build_schema_set`.
// Single-threaded: the call needs exclusive use of the set.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/namespace/name_table.hpp"
#include "corvel/schema_error.hpp"
#include "corvel/xml/xml_names.hpp"  // is_ncname

namespace corvel {

struct ParserConfig {
  // Element nesting limit of one schema document; 0 = no limit. Exceeding it is a
  // LimitExceeded error of kind ParserConfig::max_depth.
  std::size_t max_depth = 128;
  // True: recoverable errors are collected into the set's pending_errors and parsing goes
  // on; false: the first error ends the parse.
  bool collect_errors = true;
};

// Parses one schema document into the set and returns its DocumentId (the set's document
// count when the call starts). include_namespace is the including schema's target namespace
// for xs:include and xs:redefine: a document without targetNamespace adopts it, one with a
// different targetNamespace is refused (src-include). Errors carry the location of the
// element they belong to when one is known.
base::Result<DocumentId, SchemaError> parse_schema_document(
    std::string_view text, std::string_view uri, SchemaSet& set, const ParserConfig& config,
    std::optional<NameId> include_namespace);

}  // namespace corvel
