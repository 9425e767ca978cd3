// Document assembly: a parsed schema item becomes a SchemaDocument, and its components enter
// the set's arenas and per-namespace tables all or nothing.
#pragma once

#include <string_view>

#include "corvel/arenas/schema_set.hpp"
#include "parser/items.hpp"

namespace corvel::parser {

// On failure the set is restored to its state before the call (only interned names stay)
// and the first error is returned.
Result<SchemaDocument> assemble_document(SchemaSet& set, SchemaItem schema, DocumentId document,
                                         std::string_view uri);

}  // namespace corvel::parser
