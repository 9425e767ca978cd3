// What the schema checks ask of the datatype layer, in one place.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "corvel/schema_error.hpp"
#include "corvel/schema_set.hpp"

namespace corvel {

// True when the text is a valid xs:anyURI under the strict XML Schema 1.0 rules; an empty
// text is valid.
bool any_uri_is_valid(std::string_view text);

// Compiles every pattern facet of every simple type once; Structural "pattern-valid" on the
// first pattern that does not compile.
base::Status<SchemaError> compile_all_patterns(SchemaSet& set);

}  // namespace corvel
