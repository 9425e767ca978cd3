// What the schema checks ask of the datatype layer, in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "corvel/arenas/schema_set.hpp"
#include "corvel/schema_error.hpp"

namespace corvel {

// True when the text is a valid xs:anyURI under the strict XML Schema 1.0 rules; an empty
// text is valid.
bool any_uri_is_valid(std::string_view text);

// Compiles every pattern facet of every simple type once; Structural "pattern-valid" on the
// first pattern that does not compile.
base::Status<SchemaError> compile_all_patterns(SchemaSet& set);

}  // namespace corvel

namespace corvel {

// Preserve leaves the text; replace turns tab, line feed and carriage return into spaces;
// collapse also joins runs of them into one space and trims both ends.
std::string normalize_white_space(std::string_view text, WhiteSpace mode);

// The text validated against a simple type (or a complex type's simple content); the
// normalised text the validation used, when it reports one. None when the text is not valid
// or the datatype layer cannot decide.
std::optional<std::string> validated_normalized_text(const SchemaSet& set, std::string_view text,
                                                     TypeKey type);

}  // namespace corvel
